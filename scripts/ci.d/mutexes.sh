#!/usr/bin/env bash
# Every lock of the product says what it guards: outside src/core/ a lock is a core::Mutex (or
# core::RecursiveMutex), whose GUARDED_BY members clang's -Wthread-safety checks
# (thread-safety.sh), never a bare standard mutex of any kind the analysis cannot see. First the check's own cases on small trees of their own,
# then src/ and services/. Closes with "mutexes: N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/ci.d/lib/checks.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

bare_mutexes() {  # bare_mutexes ROOT: "file:line: text" of each standard mutex outside src/core/
  (cd "$1" && grep -rnE --include='*.h' --include='*.cpp' \
    'std::(recursive_|timed_|recursive_timed_|shared_|shared_timed_)?mutex\b' src services \
    2>/dev/null | grep -v '^src/core/' | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//')
}
finds() { [ -n "$(bare_mutexes "$1")" ]; }
clean() { [ -z "$(bare_mutexes "$1")" ]; }

mkdir -p "$tmp/planted/src/logger" "$tmp/allowed/src/core" "$tmp/allowed/src/logger"
printf 'class A {\n  std::mutex m_;\n};\n' >"$tmp/planted/src/logger/a.cpp"
mkdir -p "$tmp/recursive/src/platform"
printf 'class B {\n  std::recursive_mutex m_;\n};\n' >"$tmp/recursive/src/platform/b.h"
printf 'class Mutex {\n  std::mutex mutex_;\n};\n' >"$tmp/allowed/src/core/mutex.h"
printf '// not a std::mutex: core::Mutex\ncore::Mutex m_;\n' >"$tmp/allowed/src/logger/b.cpp"
check "a std::mutex planted outside src/core/ is found" finds "$tmp/planted"
check "a std::recursive_mutex planted outside src/core/ is found" finds "$tmp/recursive"
check "src/core/ and a comment naming std::mutex pass" clean "$tmp/allowed"

found=$(bare_mutexes .)
[ -n "$found" ] && echo "$found"
check "no bare standard mutex in src/ or services/ outside src/core/" [ -z "$found" ]

echo "mutexes: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
