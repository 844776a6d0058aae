#!/usr/bin/env bash
# Every #include "..." of ours in src/ and services/ follows the "May use" column of the folder
# table in docs/ARCHITECTURE.md. First the check's own cases on small trees of their own (a
# planted upward include must fail), then the real tree. Closes with "layers: N passed, N
# failed": the cases, then one per source file.
set -uo pipefail
cd "$(dirname "$0")/../.."

# Includes the tree has today against the table, each to be removed by the change that ends it
# (none now).
known=()

self=$(python3 scripts/ci.d/lib/layers_test.py)
self_rc=$?
echo "$self"
tree=$(python3 scripts/ci.d/lib/layers.py . "${known[@]}")
tree_rc=$?
echo "$tree"

count() {  # count TEXT PATTERN: the number the sed pattern picks from TEXT's last match, or 0
  local n
  n=$(sed -nE "$2" <<<"$1" | tail -n 1)
  echo "${n:-0}"
}
self_passed=$(count "$self" 's/^self-test: ([0-9]+) passed.*/\1/p')
self_failed=$(count "$self" 's/^self-test: [0-9]+ passed, ([0-9]+) failed.*/\1/p')
files=$(count "$tree" 's/^files: ([0-9]+) checked.*/\1/p')
broken=$(count "$tree" 's/^files: [0-9]+ checked, ([0-9]+) broken.*/\1/p')
failed=$((self_failed + broken))
# A run that printed no count (a crash, an unreadable table) still fails.
[ "$self_rc" -ne 0 ] && [ "$self_failed" -eq 0 ] && failed=$((failed + 1))
[ "$tree_rc" -ne 0 ] && [ "$broken" -eq 0 ] && failed=$((failed + 1))
echo "layers: $((self_passed + files - broken)) passed, $failed failed"
[ "$failed" -eq 0 ]
