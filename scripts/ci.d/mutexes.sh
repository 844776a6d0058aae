#!/usr/bin/env bash
# Every lock of the product says what it guards: outside src/core/ a lock is a core::Mutex,
# whose GUARDED_BY members clang's -Wthread-safety checks (thread-safety.sh), never a bare
# std::mutex the analysis cannot see. First the check's own cases on small trees of their own,
# then src/ and services/. Closes with "mutexes: N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/ci.d/lib/checks.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

bare_mutexes() {  # bare_mutexes ROOT: "file:line: text" of each std::mutex outside src/core/
  (cd "$1" && grep -rnE --include='*.h' --include='*.cpp' 'std::mutex\b' src services \
    2>/dev/null | grep -v '^src/core/' | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//')
}
finds() { [ -n "$(bare_mutexes "$1")" ]; }
clean() { [ -z "$(bare_mutexes "$1")" ]; }

mkdir -p "$tmp/planted/src/logger" "$tmp/allowed/src/core" "$tmp/allowed/src/logger"
printf 'class A {\n  std::mutex m_;\n};\n' >"$tmp/planted/src/logger/a.cpp"
printf 'class Mutex {\n  std::mutex mutex_;\n};\n' >"$tmp/allowed/src/core/mutex.h"
printf '// not a std::mutex: core::Mutex\ncore::Mutex m_;\n' >"$tmp/allowed/src/logger/b.cpp"
check "a std::mutex planted outside src/core/ is found" finds "$tmp/planted"
check "src/core/ and a comment naming std::mutex pass" clean "$tmp/allowed"

found=$(bare_mutexes .)
[ -n "$found" ] && echo "$found"
check "no bare std::mutex in src/ or services/ outside src/core/" [ -z "$found" ]

echo "mutexes: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
