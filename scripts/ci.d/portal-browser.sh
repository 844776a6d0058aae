#!/usr/bin/env bash
# Fills a korvel-cloud server through its endpoints and opens the consultant's portal (overview
# and a client page) in headless Chromium. Needs build/dev (korvel-cloud) and Debian's chromium;
# leaves the screenshots in build/portal-browser/. Prints "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
cloud=${KORVEL_CLOUD_BIN:-build/dev/services/cloud/korvel-cloud}
chromium=$(command -v chromium || true)
if [ ! -x "$cloud" ]; then
  echo "portal-browser: $cloud is missing (build the dev preset first)"
  echo "0 passed, 1 failed"
  exit 1
fi
if [ -z "$chromium" ]; then
  echo "portal-browser: chromium is not installed (scripts/install-deps installs it)"
  echo "0 passed, 1 failed"
  exit 1
fi
exec timeout -k 10 220 python3 tests/cloud/browser/portal_browser_test.py \
  --cloud "$cloud" \
  --chromium "$chromium" \
  --out build/portal-browser
