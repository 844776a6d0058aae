#!/usr/bin/env bash
# korvel-cloud's PostgreSQL cases: every backend-parameterised cloud test's PostgreSQL case and
# the three-servers-on-one-database test, against a throw-away cluster (scripts/with-postgres).
# Needs the dev build. Ends with "cloud-postgres: N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
build=${KORVEL_DEV_BUILD:-$root/build/dev}
if [ ! -x "$build/services/cloud/korvel-cloud" ]; then
  echo "cloud-postgres: missing $build/services/cloud/korvel-cloud; build the dev preset first"
  echo "cloud-postgres: 0 passed, 1 failed"
  exit 1
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The nightly push of 1,000 clients across three servers takes well under a minute here.
export KORVEL_SEVERAL_SERVERS_CLIENTS=${KORVEL_SEVERAL_SERVERS_CLIENTS:-1000}
timeout 900 scripts/with-postgres \
  ctest --test-dir "$build" -R '(PostgreSQL|SeveralServers)' --output-on-failure -j 1 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
if [ -z "$line" ]; then
  echo "cloud-postgres: 0 passed, 1 failed"
  exit 1
fi
failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
skipped=$(grep -c 'Skipped' "$log" || true)
if [ "$skipped" -gt 0 ]; then
  echo "cloud-postgres: $skipped PostgreSQL case(s) were skipped"
  failed=$((failed + 1))
fi
if [ "$rc" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
echo "cloud-postgres: $((total - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
