#!/usr/bin/env bash
# Every fuzz target for a short while (the build is cached by ccache); longer runs are made
# by hand with scripts/fuzz. Ends with "fuzz: N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
exec bash scripts/fuzz "${KORVEL_FUZZ_SECONDS:-10}"
