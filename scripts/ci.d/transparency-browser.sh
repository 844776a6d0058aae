#!/usr/bin/env bash
# Runs the replayed tray logger, chooses "What is recorded…" and opens the page it writes in
# headless Chromium. Needs build/dev (korvel-logger) and Debian's chromium; leaves the page and
# its screenshot in build/transparency-browser/. Prints "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
logger=${KORVEL_LOGGER_BIN:-build/dev/src/apps/korvel-logger}
chromium=$(command -v chromium || true)
if [ ! -x "$logger" ]; then
  echo "transparency-browser: $logger is missing (build the dev preset first)"
  echo "0 passed, 1 failed"
  exit 1
fi
if [ -z "$chromium" ]; then
  echo "transparency-browser: chromium is not installed (scripts/install-deps installs it)"
  echo "0 passed, 1 failed"
  exit 1
fi
exec timeout -k 10 240 python3 tests/transparency/browser/transparency_browser_test.py \
  --logger "$(realpath "$logger")" \
  --chromium "$chromium" \
  --out build/transparency-browser
