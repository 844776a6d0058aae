#!/usr/bin/env bash
# The COM adapter, the Word and PowerPoint modules and the stand-alone korvel-deepdive command
# (powerpoint and sap, from a window of the test's own in front) against our own automation
# server, in a wine prefix of their own: the ProgIDs are mapped to CLSIDs with wine's reg, then
# com_win32_test.exe starts com_test_server.exe (registered objects in the running object
# table, answers from a config file) and checks what is read across processes.
# Prints "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KORVEL_MINGW_BUILD:-$root/build/mingw}
test_exe=$(find "$build/tests" -name com_win32_test.exe -print -quit 2>/dev/null)
server_exe=$(find "$build/tests" -name com_test_server.exe -print -quit 2>/dev/null)
deepdive_exe=$build/src/apps/korvel-deepdive.exe

if [ -z "${KORVEL_COM_INSIDE:-}" ]; then
  if [ -z "$test_exe" ] || [ -z "$server_exe" ] || [ ! -f "$deepdive_exe" ]; then
    echo "wine-com: missing com_win32_test.exe, com_test_server.exe or korvel-deepdive.exe; build the mingw preset first"
    echo "0 passed, 1 failed"
    exit 1
  fi
  exec env KORVEL_COM_INSIDE=1 timeout 600 "$root/scripts/with-wine" bash "$0"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "wine-com: $(basename "$test_exe") against $(basename "$server_exe")"
for entry in "Word.Application {4D0F3C51-8E2A-4B6D-9C1E-2A7B5E90F001}" \
             "PowerPoint.Application {4D0F3C51-8E2A-4B6D-9C1E-2A7B5E90F002}"; do
  set -- $entry
  if ! timeout 60 wine reg add "HKCR\\$1\\CLSID" /ve /d "$2" /f >"$work/reg.out" 2>&1 </dev/null; then
    echo "wine-com: reg add for $1 failed"; cat "$work/reg.out"
    echo "0 passed, 1 failed"
    exit 1
  fi
done

timeout 300 wine "$test_exe" >"$work/test.out" 2>&1 </dev/null
rc=$?
cat "$work/test.out"
passed=$(grep -c '^\[       OK \]' "$work/test.out")
failed=$(grep -Ec '^\[  FAILED  \] .* \([0-9]+ ms\)' "$work/test.out")
if [ "$rc" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$rc" -eq 0 ]
