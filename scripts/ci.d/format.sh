#!/usr/bin/env bash
# Every C++ source follows .clang-format. Prints the files that do not and a closing
# "format: N passed, N failed" line over the files checked.
set -uo pipefail
cd "$(dirname "$0")/../.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
failed=0
for f in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "not formatted (run clang-format -i): $f"
    failed=$((failed + 1))
  fi
done
echo "format: $((${#files[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
