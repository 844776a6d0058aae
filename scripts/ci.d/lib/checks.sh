# Sourced by the checks in scripts/ci.d (kept in this folder so scripts/test does not run it):
# counting checks for the "N passed, N failed" line, and polling with a deadline.
passed=0
failed=0

check() {  # check NAME COMMAND...
  local name=$1
  shift
  if "$@"; then
    echo "  ✓ $name"
    passed=$((passed + 1))
  else
    echo "  ✗ $name"
    failed=$((failed + 1))
  fi
}

wait_for() {  # SECONDS COMMAND...: polls until the command succeeds
  local limit=$1; shift
  for _ in $(seq $((limit * 5))); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

log_contains() { grep -qF -- "$1" "$errors_log" 2>/dev/null; }  # TEXT, in $errors_log
