#!/usr/bin/env bash
# Opens a generated client dashboard in headless Chromium and checks what a reader sees.
# Needs build/dev (korvel-dashboard) and Debian's chromium; leaves screenshots, the print PDF
# and the generated page in build/dashboard-browser/. Prints "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
generator=${KORVEL_DASHBOARD_BIN:-build/dev/src/apps/korvel-dashboard}
chromium=$(command -v chromium || true)
if [ ! -x "$generator" ]; then
  echo "dashboard-browser: $generator is missing (build the dev preset first)"
  echo "0 passed, 1 failed"
  exit 1
fi
if [ -z "$chromium" ]; then
  echo "dashboard-browser: chromium is not installed (scripts/install-deps installs it)"
  echo "0 passed, 1 failed"
  exit 1
fi
exec timeout -k 10 300 python3 tests/dashboard/browser/dashboard_browser_test.py \
  --generator "$generator" \
  --template assets/dashboard/Korvel_Client_Dashboard.html \
  --chromium "$chromium" \
  --out build/dashboard-browser
