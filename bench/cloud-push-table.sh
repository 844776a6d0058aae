#!/usr/bin/env bash
# The korvel-cloud push table: nightly pushes of 100, 1,000 and 10,000 clients against SQLite
# and PostgreSQL with one and three server processes, then small pushes at 1, 8 and 32
# concurrent clients. Needs a built cloud_push_bench (release preset: build/release).
#   bench/cloud-push-table.sh [CLIENT_COUNTS...]     (default: 100 1000 10000)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=${KORVEL_PUSH_BENCH:-$root/build/release/bench/cloud_push_bench}
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(100 1000 10000)
for n in "${counts[@]}"; do
  for p in 1 3; do
    small="--small none"; [ "$n" = "${counts[0]}" ] && small="--small 1,8,32"
    "$bench" --processes "$p" --clients "$n" $small
    "$root/scripts/with-postgres" bash -c "\"$bench\" --db \"\$KORVEL_TEST_PG_URI\" --processes $p --clients $n $small"
  done
done
