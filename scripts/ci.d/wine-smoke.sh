#!/usr/bin/env bash
# Smoke test of the real korvel-logger.exe (Windows desktop adapters, not the replay) under
# wine + Xvfb: it watches a small window app of ours whose title changes on a schedule while
# xdotool clicks and types into it and a second process changes the clipboard; then the
# events rows, the tray icon and Quit from the tray menu are checked. Prints "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KORVEL_MINGW_BUILD:-$root/build/mingw}
logger_exe=$build/src/apps/korvel-logger.exe
probe_exe=$build/src/apps/korvel-probe.exe
target_exe=$(find "$build/tests" -name smoke_target.exe -print -quit 2>/dev/null)

if [ -z "${KORVEL_SMOKE_INSIDE:-}" ]; then
  for f in "$logger_exe" "$probe_exe" "$target_exe"; do
    if [ ! -f "$f" ]; then
      echo "wine-smoke: missing ${f:-smoke_target.exe}; build the mingw preset first"
      echo "0 passed, 1 failed"
      exit 1
    fi
  done
  exec env KORVEL_SMOKE_INSIDE=1 timeout 600 "$root/scripts/with-wine" bash "$0"
fi

source "$root/scripts/ci.d/lib/checks.sh"
rows_at_least() {  # NAME MIN SQL
  local n
  n=$(python3 - "$db" "$3" <<'PY'
import sqlite3, sys
try:
    con = sqlite3.connect(sys.argv[1])
    print(con.execute(sys.argv[2]).fetchone()[0])
except Exception:
    print(-1)
PY
)
  [ "$n" -ge "$2" ] || { echo "    ($1: found $n rows, wanted at least $2)"; return 1; }
}

work=$(mktemp -d)
mkdir -p "$work/home"
db=$work/home/korvel.db
export KORVEL_HOME="Z:${work//\//\\}\\home"
unset KORVEL_PLATFORM KORVEL_REPLAY KORVEL_CLOCK_SPEED KORVEL_CLOCK_START
errors_log=/nonexistent
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" >/dev/null 2>&1; done
  rm -rf "$work"
}
trap cleanup EXIT

echo "wine-smoke: korvel-logger.exe against smoke_target.exe"
timeout 300 wine "$target_exe" >/dev/null 2>&1 </dev/null &
pids+=($!)
wait_for 30 xdotool search --name "Korvel Smoke" >/dev/null 2>&1
target_window=$(xdotool search --name "Korvel Smoke" 2>/dev/null | head -1)

timeout 300 wine "$logger_exe" >"$work/logger.out" 2>&1 </dev/null &
logger_pid=$!
pids+=("$logger_pid")
wait_for 60 bash -c 'ls "$0"/drive_c/users/*/AppData/Roaming/Korvel/korvel_errors.log >/dev/null 2>&1' "$WINEPREFIX"
errors_log=$(ls "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Korvel/korvel_errors.log 2>/dev/null | head -1)
check "logger started" wait_for 60 log_contains "Logging started. Right-click the tray icon to pause or quit."

# Raise the target and click into it: without a window manager this makes it the foreground.
xdotool windowraise "$target_window" 2>/dev/null
for i in 1 2 3; do
  xdotool mousemove --window "$target_window" $((100 + 40 * i)) 120 click 1
  sleep 0.6
done
xdotool type --delay 150 "hello from the smoke test"
sleep 4  # the burst closes once no key came for 2 s, seen by a 1 s check
"$root/scripts/wine-run" "$target_exe" --copy "smoke clipboard text" >/dev/null 2>&1
sleep 1.5
"$root/scripts/wine-run" "$target_exe" --copy "smoke clipboard text" >/dev/null 2>&1
sleep 1.5
# Both scheduled titles have been in front by now (they alternate every 6 s).
wait_for 15 rows_at_least "second title" 1 \
  "SELECT COUNT(*) FROM events WHERE event_type='app_focus' AND window_title='Korvel Smoke — Report.docx'" 2>/dev/null

check "app_focus rows for the target's changing titles" rows_at_least app_focus 2 \
  "SELECT COUNT(DISTINCT window_title) FROM events WHERE event_type='app_focus' AND app_name='smoke_target' AND window_title LIKE 'Korvel Smoke — %'"
check "mouse_click rows with coordinates" rows_at_least mouse_click 3 \
  "SELECT COUNT(*) FROM events WHERE event_type='mouse_click' AND app_name='smoke_target' AND detail LIKE 'x=%,y=%'"
check "keyboard_burst row" rows_at_least keyboard_burst 1 \
  "SELECT COUNT(*) FROM events WHERE event_type='keyboard_burst' AND detail LIKE 'duration=%s'"
check "clipboard_copy rows, one per copy of the same text" rows_at_least clipboard_copy 2 \
  "SELECT COUNT(*) FROM events WHERE event_type='clipboard_copy'"
tray_window=$(xdotool search --onlyvisible --name "Wine System Tray" 2>/dev/null | head -1)
check "tray icon shown" test -n "$tray_window"
check "owl images found beside the executable" test -f "$(dirname "$logger_exe")/assets/tray/owl_32.png"
check "no image load failure" bash -c '! grep -q "Could not load owl icon" "$0"' "$errors_log"

probe_out=$("$root/scripts/wine-run" "$probe_exe" 2>&1)
check "probe reports the foreground and the clipboard counter" \
  bash -c 'grep -q "foreground process: smoke_target.exe" <<<"$0" && grep -Eq "clipboard sequence: [0-9]+" <<<"$0"' "$probe_out"
check "probe shows no clipboard contents" bash -c '! grep -q "smoke clipboard text" <<<"$0"' "$probe_out"

# Quit through the tray menu: right-click the icon, choose the last item.
if [ -n "$tray_window" ]; then
  xdotool mousemove --window "$tray_window" 10 10 click 3
  sleep 1
  xdotool key Up Return
fi
check "Quit from the tray menu ends the logger" wait_for 20 log_contains "Korvel stopped by user via tray."
check "logger exits after Quit" wait_for 20 bash -c '! kill -0 "$0" 2>/dev/null' "$logger_pid"
check "error log closes with the exit line" log_contains "Korvel exited."

if [ "$failed" -gt 0 ]; then
  echo "--- logger output"; cat "$work/logger.out"
  echo "--- probe output"; echo "$probe_out"
  echo "--- events"; python3 -c "import sqlite3,sys; [print(r) for r in sqlite3.connect(sys.argv[1]).execute('SELECT timestamp,event_type,app_name,window_title,detail FROM events')]" "$db" 2>&1
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
