#!/usr/bin/env bash
# The real Win32 refresh dialog of korvel-logger.exe under wine + Xvfb: a stand-in refresh
# endpoint on loopback, a recorded rejection in auth_state.json, the tray's "Refresh session…"
# chosen from its menu, and xdotool on the dialog's buttons through its states (initial, sent,
# claimed, syncing and closed; error, try again and cancel with a snooze). PNG screenshots of
# the states go to build/mingw/wine-dialog/. Prints "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KORVEL_MINGW_BUILD:-$root/build/mingw}
logger_exe=$build/src/apps/korvel-logger.exe
shots=${KORVEL_DIALOG_SHOTS:-$build/wine-dialog}

if [ -z "${KORVEL_DIALOG_INSIDE:-}" ]; then
  if [ ! -f "$logger_exe" ]; then
    echo "wine-dialog: missing $logger_exe; build the mingw preset first"
    echo "0 passed, 1 failed"
    exit 1
  fi
  exec env KORVEL_DIALOG_INSIDE=1 timeout 600 "$root/scripts/with-wine" bash "$0"
fi

source "$root/scripts/ci.d/lib/checks.sh"

work=$(mktemp -d)
mkdir -p "$work/home" "$shots"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" >/dev/null 2>&1; done
  rm -rf "$work"
}
trap cleanup EXIT

# X11 helpers in Python (ctypes on libX11, PNG by zlib): screenshots of a window and the
# places of the dialog's buttons found by their colours.
cat >"$work/xshot.py" <<'PY'
import ctypes, ctypes.util, struct, sys, zlib

x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]


def grab(x, y, w, h):
    d = x11.XOpenDisplay(None)
    img = x11.XGetImage(d, x11.XDefaultRootWindow(d), x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
    rows = []
    for j in range(h):
        row = []
        for i in range(w):
            p = x11.XGetPixel(img, i, j)
            row.append(((p >> 16) & 255, (p >> 8) & 255, p & 255))
        rows.append(row)
    return rows


def save_png(rows, path):
    h, w = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)
    def chunk(t, data):
        return struct.pack(">I", len(data)) + t + data + struct.pack(">I", zlib.crc32(t + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def box(rows, test):
    pts = [(i, j) for j, row in enumerate(rows) for i, px in enumerate(row) if test(px)]
    if not pts:
        return None
    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    return min(xs), min(ys), max(xs), max(ys), len(pts)


def near(c, ref, tol=6):
    return all(abs(a - b) <= tol for a, b in zip(c, ref))


def analyse(rows):
    """Primary button (face #00735F), the secondary's label (ink right of the primary on its
    row, or the lowest ink of the window), any ink outside the 32 px margins."""
    h, w = len(rows), len(rows[0])
    primary = box(rows, lambda px: near(px, (0x00, 0x73, 0x5F)))
    ink = lambda px: sum(px) < 600 and not near(px, (0x00, 0x73, 0x5F), 40)
    if primary:
        x0, y0, x1, y1, _ = primary
        band = [row[x1 + 1:] for row in rows[y0:y1 + 1]]
        sec = box(band, ink)
        secondary = sec and (sec[0] + x1 + 1, sec[1] + y0, sec[2] + x1 + 1, sec[3] + y0)
    else:
        lowest = max((j for j, row in enumerate(rows) if any(ink(px) for px in row)), default=None)
        secondary = None
        if lowest is not None:
            top = lowest
            while top > 0 and any(ink(px) for px in rows[top - 1]):
                top -= 1
            band = rows[top:lowest + 1]
            sec = box(band, ink)
            secondary = sec and (sec[0], sec[1] + top, sec[2], sec[3] + top)
    margin = any(ink(rows[j][i]) or near(rows[j][i], (0x00, 0x73, 0x5F))
                 for j in range(h) for i in list(range(0, 30)) + list(range(w - 30, w)))
    return primary, secondary, margin


cmd = sys.argv[1]
x, y, w, h = map(int, sys.argv[2:6])
rows = grab(x, y, w, h)
if cmd == "shot":
    save_png(rows, sys.argv[6])
primary, secondary, margin = analyse(rows)
def centre(b):
    return "%d %d" % (x + (b[0] + b[2]) // 2, y + (b[1] + b[3]) // 2) if b else "none"
print("size %d %d" % (w, h))
print("primary %s %s" % (centre(primary), "%d %d" % (primary[0], primary[2]) if primary else ""))
print("secondary %s %s" % (centre(secondary), "%d" % secondary[0] if secondary else ""))
print("margin_ink %s" % ("yes" if margin else "no"))
PY

# The refresh endpoint: start answers by the file "start_answer"; check answers "pending"
# until the file "claimed" appears.
cat >"$work/endpoint.py" <<'PY'
import http.server, json, os, sys, time

work = sys.argv[1]

class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if "action=start" in self.path:
            time.sleep(1.5)  # long enough to see the sending state
            with open(os.path.join(work, "start_answer")) as f:
                self.answer(200, json.loads(f.read()))
        else:
            self.answer(404, {"error": "not here"})

    def do_GET(self):
        if "action=check" in self.path:
            claimed = os.path.exists(os.path.join(work, "claimed"))
            self.answer(200, {"status": "claimed" if claimed else "pending"})
        else:
            self.answer(404, {"error": "not here"})

    def log_message(self, *args):
        pass

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
python3 "$work/endpoint.py" "$work" >"$work/port" 2>"$work/endpoint.err" &
pids+=($!)
wait_for 10 test -s "$work/port"
port=$(head -1 "$work/port")
echo '{"ok": true, "claim_token": "tok 1&x=2"}' >"$work/start_answer"

appdata=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Roaming 2>/dev/null | grep -v /Public/ | head -1)
state=$appdata/Korvel/auth_state.json
errors_log=$appdata/Korvel/korvel_errors.log
write_state() {
  mkdir -p "$appdata/Korvel"
  printf '{\n  "needs_reauth": true,\n  "first_seen_at": "2025-03-03T09:00:00Z",\n  "last_seen_at": "2025-03-03T09:00:00Z",\n  "client_key": "acme",\n  "machine_id": "M1",\n  "snooze_until": null\n}' >"$state"
}
write_state

export KORVEL_HOME="Z:${work//\//\\}\\home"
export KORVEL_VENDOR_URL="http://127.0.0.1:$port/"
export KORVEL_CLOCK_SPEED=60
unset KORVEL_PLATFORM KORVEL_REPLAY KORVEL_CLOCK_START

echo "wine-dialog: korvel-logger.exe, refresh endpoint on port $port"
timeout 500 wine "$logger_exe" >"$work/logger.out" 2>&1 </dev/null &
logger_pid=$!
pids+=("$logger_pid")
check "logger started" wait_for 60 log_contains "Logging started. Right-click the tray icon to pause or quit."
check "refresh state surfaced by the tray poll" wait_for 30 log_contains "reauth: needs_reauth state surfaced to user"
tray_window=$(xdotool search --onlyvisible --name "Wine System Tray" 2>/dev/null | head -1)

dialog=""
open_dialog() {  # right-click the icon, choose "Refresh session…" (second of four items)
  xdotool mousemove --window "$tray_window" 10 10 click 3
  sleep 1
  xdotool key Up Up Up Return
  wait_for 20 bash -c 'xdotool search --onlyvisible --name "refresh session" >/dev/null 2>&1' || return 1
  dialog=$(xdotool search --onlyvisible --name "refresh session" | head -1)
  xdotool windowraise "$dialog" 2>/dev/null
  sleep 1
}
geometry() {  # x y w h of the dialog window
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  echo "$X $Y $WIDTH $HEIGHT"
}
look() {  # look NAME [shot]: analyses the window; with "shot" saves NAME.png
  local mode=look
  [ "${2:-}" = shot ] && mode=shot
  # shellcheck disable=SC2046
  python3 "$work/xshot.py" "$mode" $(geometry) "$shots/$1.png" >"$work/$1.txt"
}
field() { awk -v k="$2" '$1 == k { $1 = ""; sub(/^ /, ""); print }' "$work/$1.txt"; }
click_at() { xdotool mousemove $1 $2 click 1; }
# Checks on what look() found (x of the left edges, relative to the window).
primary_at_margin() { [ "$(field "$1" primary | awk '{print $3}')" = 32 ]; }
no_primary() { [[ "$(field "$1" primary)" == none* ]]; }
secondary_right_of_primary() {
  local p s
  p=$(field "$1" primary | awk '{print $4}')
  s=$(field "$1" secondary | awk '{print $3}')
  [ -n "$p" ] && [ -n "$s" ] && [ "$s" -gt "$p" ] && [ "$s" -le $((p + 8 + 12 + 4)) ]
}
lone_secondary_at_margin() {  # the label sits 12 px inside a button at the margin
  local s
  s=$(field "$1" secondary | awk '{print $3}')
  no_primary "$1" && [ -n "$s" ] && [ "$s" -ge 40 ] && [ "$s" -le 48 ]
}
no_margin_ink() { [ "$(field "$1" margin_ink)" = no ]; }
same_primary() { [ "$(field "$1" primary)" = "$(field "$2" primary)" ]; }
centred() {  # the client area sits inside a frame centred on the 1280 x 1024 screen
  local dx=$((dialog_x + dialog_w / 2 - 640)) dy=$((dialog_y + dialog_h / 2 - 512))
  [ "${dx#-}" -le 8 ] && [ "$dy" -ge 0 ] && [ "$dy" -le 30 ]
}

check "tray icon shown" test -n "$tray_window"
check "dialog opened from the tray menu" open_dialog
read -r dialog_x dialog_y dialog_w dialog_h < <(geometry)
echo "  (dialog client area at $dialog_x,$dialog_y, $dialog_w x $dialog_h)"
check "dialog content is 460 x 320" test "$dialog_w x $dialog_h" = "460 x 320"
check "dialog centred on the screen" centred

look initial shot
check "initial: primary button at the left margin" primary_at_margin initial
check "initial: secondary button 8 px right of the primary" secondary_right_of_primary initial
check "initial: nothing drawn in the side margins" no_margin_ink initial

click_at $(field initial primary | awk '{print $1, $2}')
sleep 0.5
look sending shot
check "sending: primary hidden, Close at the margin" lone_secondary_at_margin sending
sleep 2  # the start call answers after 1.5 s
look sent shot
check "sent: primary hidden, Close at the margin" lone_secondary_at_margin sent
check "sent: nothing drawn in the side margins" no_margin_ink sent

touch "$work/claimed"
check "claimed: the state file is deleted" wait_for 20 bash -c '! test -f "$0"' "$state"
sleep 1
look claimed shot
check "claimed: primary shown again at the left margin" primary_at_margin claimed
check "claimed: secondary right of the primary" secondary_right_of_primary claimed
click_at $(field claimed primary | awk '{print $1, $2}')
check "Sync now closes the window" wait_for 20 bash -c '! xdotool search --onlyvisible --name "refresh session" >/dev/null 2>&1'
check "Sync now starts a push in the background" log_contains "reauth: background sync started"
check "no snooze after the claim" bash -c '! grep -q "reauth: snoozed until" "$0"' "$errors_log"
check "tray reverted after the claim" wait_for 30 log_contains "reauth: state cleared, tray icon reverted"

# A second episode: the service refuses, "Try again", then "Cancel" snoozes.
rm -f "$work/claimed"
echo '{"ok": false, "error": "no_email", "message": "There is no e-mail address on file for you yet. Please contact your consultant."}' >"$work/start_answer"
write_state
check "refresh state surfaced again" wait_for 30 bash -c '[ "$(grep -c "reauth: needs_reauth state surfaced to user" "$0")" -ge 2 ]' "$errors_log"
check "dialog opened again" open_dialog
look initial2
click_at $(field initial2 primary | awk '{print $1, $2}')
sleep 3
look error shot
check "error: Try again at the left margin" primary_at_margin error
check "error: Close right of Try again" secondary_right_of_primary error
check "start rejection logged" log_contains "reauth: start API rejected: no_email — There is no e-mail address on file"
click_at $(field error primary | awk '{print $1, $2}')
sleep 1
look initial3 shot
check "Try again shows the initial state with its primary in place" same_primary initial3 initial
click_at $(field initial3 secondary | awk '{print $1, $2}')
check "Cancel closes the window" wait_for 20 bash -c '! xdotool search --onlyvisible --name "refresh session" >/dev/null 2>&1'
check "Cancel snoozes the prompt" bash -c 'grep -q "\"snooze_until\": \"20" "$0"' "$state"
check "snooze logged" log_contains "reauth: snoozed until "

echo "screenshots: $(ls "$shots"/*.png 2>/dev/null | tr '\n' ' ')"
if [ "$failed" -gt 0 ]; then
  echo "--- logger output"; tail -40 "$work/logger.out"
  echo "--- error log"; tail -40 "$errors_log" 2>/dev/null
  for f in "$work"/*.txt; do echo "--- $f"; cat "$f"; done
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
