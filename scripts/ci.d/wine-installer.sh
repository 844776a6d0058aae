#!/usr/bin/env bash
# The Windows installer under wine + Xvfb in a fresh prefix: two test-signed packages (this
# version and a higher one) are built from the mingw build, then a silent install with the
# properties, config.ini, the Run value and the registered task are checked; the logger
# started from the Run command line records rows, a second start exits with the
# single-instance line and enrols the machine with the hidden ENROLMENT_SECRET against
# korvel-cloud (the dev build, on loopback, with the client's printed keys; the key kept
# DPAPI-protected, the secret gone from config.ini); two nightly runs push into korvel-cloud
# with that key and no second enrolment; the upgrade keeps the rows and the key and restarts
# the logger; the uninstall keeps the data; an uninstall with WIPE_DATA=1 leaves no data home.
# Prints "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KORVEL_MINGW_BUILD:-$root/build/mingw}
target_exe=$(find "$build/tests" -name smoke_target.exe -print -quit 2>/dev/null)
dpapi_exe=$(find "$build/tests" -name dpapi_read_key.exe -print -quit 2>/dev/null)
cloud=${KORVEL_CLOUD_BIN:-$root/build/dev/services/cloud/korvel-cloud}

if [ -z "${KORVEL_INSTALLER_INSIDE:-}" ]; then
  if [ -z "$target_exe" ] || [ -z "$dpapi_exe" ] || [ ! -f "$build/src/installer/korvel-install-ca.dll" ]; then
    echo "wine-installer: build the mingw preset first"
    echo "0 passed, 1 failed"
    exit 1
  fi
  if [ ! -x "$cloud" ]; then
    echo "wine-installer: missing $cloud; build the dev preset first"
    echo "0 passed, 1 failed"
    exit 1
  fi
  for tool in wixl msibuild osslsigncode openssl; do
    command -v "$tool" >/dev/null || { echo "wine-installer: $tool missing (scripts/install-deps)"; echo "0 passed, 1 failed"; exit 1; }
  done
  exec env KORVEL_INSTALLER_INSIDE=1 timeout 480 "$root/scripts/with-wine" bash "$0"
fi

source "$root/scripts/ci.d/lib/checks.sh"
count_rows() {  # SQL
  python3 - "$db" "$1" <<'PY'
import sqlite3, sys
try:
    print(sqlite3.connect(sys.argv[1]).execute(sys.argv[2]).fetchone()[0])
except Exception:
    print(-1)
PY
}
log_count() { grep -cF -- "$1" "$errors_log" 2>/dev/null || true; }
msiexec() {  # msiexec ARGS...: its exit status (cut to 8 bits by wine)
  timeout 120 wine msiexec "$@" >/dev/null 2>&1 </dev/null
}

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" >/dev/null 2>&1; done
  rm -rf "$work"
}
trap cleanup EXIT
unset KORVEL_HOME KORVEL_PLATFORM KORVEL_REPLAY KORVEL_CLOCK_SPEED KORVEL_CLOCK_START

version=$(sed -n 's/^project(korvel VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
next=${version%.*}.$((${version##*.} + 1))
echo "wine-installer: korvel-$version.msi, then korvel-$next.msi"
"$root/installer/build-msi.sh" --build "$build" --out "$work/out" --version "$version" --test-sign >"$work/build.log" 2>&1
"$root/installer/build-msi.sh" --build "$build" --out "$work/out" --version "$next" --test-sign >>"$work/build.log" 2>&1
v1=$work/out/korvel-$version.msi
v2=$work/out/korvel-$next.msi
ca=$work/out/test-signing/ca.crt
check "both packages built" test -f "$v1" -a -f "$v2"

verify() { osslsigncode verify -CAfile "$ca" -in "$1" >/dev/null 2>&1; }
check "package signature verifies" verify "$v1"
check "logger executable signature verifies" verify "$work/out/stage-$version/korvel-logger.exe"
check "custom-action DLL signature verifies" verify "$work/out/stage-$version/korvel-install-ca.dll"
cp "$v1" "$work/tampered.msi"
printf 'x' | dd of="$work/tampered.msi" bs=1 seek=5000 conv=notrunc 2>/dev/null
check "a tampered package fails verification" bash -c '! osslsigncode verify -CAfile "$0" -in "$1" >/dev/null 2>&1' "$ca" "$work/tampered.msi"

user=$(timeout 30 wine cmd /c 'echo %USERNAME%' 2>/dev/null </dev/null | tr -d '\r')
computer=$(timeout 30 wine cmd /c 'echo %COMPUTERNAME%' 2>/dev/null </dev/null | tr -d '\r')
users_dir=$WINEPREFIX/drive_c/users/$user
programs=$users_dir/AppData/Local/Programs/Korvel
home=$users_dir/AppData/Roaming/Korvel
db=$home/korvel.db
errors_log=$home/korvel_errors.log
task_file="$WINEPREFIX/drive_c/windows/system32/tasks/Korvel Nightly ($user)"
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

# --- korvel-cloud (the Linux build) on a loopback port with an SQLite database, the client
# added with its printed keys; a recording relay in front of it keeps each request the agent
# sends (method, path, content type, machine key header, body) and the key an enrolment got
cloud_db=$work/cloud.db
cloud_admin() { timeout 30 "$cloud" --db "$cloud_db" "$@" </dev/null; }
secret_key=ci-client-key-5b7e1
added=$(cloud_admin add-client "$secret_key" --name "Acme 100% Ltd" 2>&1)
secret_anon=$(sed -n 's/^ *Publishable key: *//p' <<<"$added")
secret_enrol=$(sed -n 's/^ *Enrolment secret: *//p' <<<"$added")
check "korvel-cloud printed the client's publishable key and enrolment secret" test -n "$secret_anon" -a -n "$secret_enrol"
"$cloud" --db "$cloud_db" serve --port 0 --outbox "$work/outbox" >"$work/cloud.log" 2>&1 </dev/null &
pids+=($!)
wait_for 20 grep -q "(port [0-9]*)" "$work/cloud.log"
cloud_port=$(sed -n 's/.*(port \([0-9]*\)).*/\1/p' "$work/cloud.log" | head -1)
python3 - "$work/relay.port" "$work/requests.log" "$cloud_port" <<'PY' >/dev/null 2>&1 &
import http.client, http.server, json, sys
port_file, log_file, cloud_port = sys.argv[1], sys.argv[2], int(sys.argv[3])
skip = {"host", "connection", "content-length", "transfer-encoding", "keep-alive"}
class Relay(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def relay(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        headers = {k: v for k, v in self.headers.items() if k.lower() not in skip}
        cloud = http.client.HTTPConnection("127.0.0.1", cloud_port, timeout=60)
        cloud.request(self.command, self.path, body=body if length else None, headers=headers)
        answer = cloud.getresponse()
        out = answer.read()
        record = {"method": self.command, "path": self.path,
                  "type": self.headers.get("Content-Type"),
                  "key": self.headers.get("X-Korvel-Machine-Key"),
                  "body": body.decode("utf-8", "replace"), "status": answer.status}
        if self.path == "/api/enroll.php":
            record["answer"] = out.decode("utf-8", "replace")
        with open(log_file, "a") as f:
            f.write(json.dumps(record) + "\n")
        self.send_response(answer.status)
        for k, v in answer.getheaders():
            if k.lower() not in skip:
                self.send_header(k, v)
        self.send_header("Content-Length", str(len(out)))
        self.end_headers()
        self.wfile.write(out)
        cloud.close()
    do_GET = do_POST = relay
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Relay)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_port))
import os; os.rename(port_file + ".tmp", port_file)
server.serve_forever()
PY
pids+=($!)
wait_for 20 test -s "$work/relay.port"
service_url=http://127.0.0.1:$(cat "$work/relay.port" 2>/dev/null)
vendor_url=$service_url/
requests_of() {  # PATH: how many requests the agent sent to it
  python3 - "$work/requests.log" "$1" <<'PY'
import json, sys
try:
    print(sum(1 for l in open(sys.argv[1]) if json.loads(l)["path"].split("?")[0] == sys.argv[2]))
except FileNotFoundError:
    print(0)
PY
}
read_issued_key() {  # the machine key korvel-cloud gave the enrolment
  python3 - "$work/requests.log" <<'PY'
import json, sys
for l in open(sys.argv[1]):
    r = json.loads(l)
    if r["path"] == "/api/enroll.php" and r["status"] == 200:
        print(json.loads(r["answer"])["machine_key"])
PY
}
shown() {  # LINE_START PATTERN: that line of `show` for the client matches the pattern
  cloud_admin show "$secret_key" 2>&1 | grep "^$1" | grep -Eq -- "$2"
}
accepted_all() {  # PATH: the agent sent it requests and korvel-cloud took every one (2xx)
  python3 - "$work/requests.log" "$1" <<'PY'
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
mine = [r for r in lines if r["path"].split("?")[0] == sys.argv[2]]
sys.exit(0 if mine and all(200 <= r["status"] < 300 for r in mine) else 1)
PY
}

# --- silent install with the properties
msiexec /i "$v1" /qn /l*v 'C:\install.log' CLIENT_KEY=$secret_key CLIENT_NAME="Dana Client" \
  COMPANY="Acme 100% Ltd" INDUSTRY=Logistics SUPABASE_URL=$service_url \
  SUPABASE_ANON_KEY=$secret_anon VENDOR_URL=$vendor_url NIGHTLY_TIME=03:30 \
  ENROLMENT_SECRET=$secret_enrol START_LOGGER=0
status=$?
check "silent install succeeds" test "$status" -eq 0
check "commands installed in the user's programs folder" test -f "$programs/korvel-logger.exe" -a -f "$programs/korvel-nightly.exe" -a -f "$programs/assets/tray/owl_32.png"
check "no dashboard generator or korvel-cloud installed" bash -c '! ls "$0" | grep -Eq "dashboard|cloud"' "$programs"
check "registered per user" bash -c 'timeout 30 wine reg query "HKCU\\Software\\Microsoft\\Installer\\Products" 2>/dev/null </dev/null | grep -q Products\\\\' 
ini=$(cat "$home/config.ini" 2>/dev/null)
check "config.ini has the client key" grep -qx "client_key = $secret_key" <<<"$ini"
check "config.ini has the profile, hosted database and vendor URL" bash -c \
  'grep -qx "name = Dana Client" <<<"$0" && grep -qx "company = Acme 100%% Ltd" <<<"$0" && grep -qx "url = $3" <<<"$0" && grep -qx "anon_key = $1" <<<"$0" && grep -qx "base_url = $2" <<<"$0"' "$ini" "$secret_anon" "$vendor_url" "$service_url"
check "machine id defaults to the computer name" grep -qx "machine_id = $computer" <<<"$ini"
check "config.ini has the enrolment secret" grep -qx "enrolment_secret = $secret_enrol" <<<"$ini"
install_log=$WINEPREFIX/drive_c/install.log
# Windows leaves the values of MsiHiddenProperties out of its log; wine's msi does not, and
# dumps every property at the end. Our own actions must never log a value.
check "secret properties listed in MsiHiddenProperties" bash -c \
  'msiinfo export "$0" Property | grep -q "^MsiHiddenProperties	CLIENT_KEY;SUPABASE_ANON_KEY;ENROLMENT_SECRET"' "$v1"
check "no secret in the installer log beyond wine's property dump" bash -c \
  '! grep -a -F -e "$1" -e "$2" -e "$3" "$0" | grep -av "^Property([SC]): "' "$install_log" "$secret_key" "$secret_anon" "$secret_enrol"
run_cmd=$(timeout 30 wine reg query "$run_key" /v Korvel 2>/dev/null </dev/null | tr -d '\r' | sed -n 's/.*REG_SZ[[:space:]]*//p')
check "Run value starts the installed logger" grep -q 'AppData\\Local\\Programs\\Korvel\\korvel-logger.exe"$' <<<"$run_cmd"
check "nightly task registered (start when available, hidden)" bash -c 'iconv -f UTF-16LE -t UTF-8 "$0" 2>/dev/null | tr -d "\r" | grep -q "<StartWhenAvailable>true" || grep -aq "StartWhenAvailable" "$0"' "$task_file"

# --- the logger from the Run command line records the wine desktop
timeout 280 wine "$target_exe" >/dev/null 2>&1 </dev/null &
pids+=($!)
wait_for 30 xdotool search --name "Korvel Smoke" >/dev/null 2>&1
target_window=$(xdotool search --name "Korvel Smoke" 2>/dev/null | head -1)
logger_exe=${run_cmd//\"/}
timeout 280 wine "$logger_exe" >/dev/null 2>&1 </dev/null &
logger_pid=$!
pids+=("$logger_pid")
check "logger started from the Run command line" wait_for 60 bash -c 'grep -qF "Logging started." "$0" 2>/dev/null' "$errors_log"
xdotool windowraise "$target_window" 2>/dev/null
for i in 1 2 3; do
  xdotool mousemove --window "$target_window" $((100 + 40 * i)) 120 click 1
  sleep 0.5
done
rows_seen() { [ "$(count_rows "SELECT COUNT(*) FROM events WHERE app_name='smoke_target'")" -ge 2 ]; }
check "rows recorded for the wine desktop" wait_for 20 rows_seen

timeout 60 wine "$logger_exe" >/dev/null 2>&1 </dev/null
second=$?
check "a second start exits with status 4" test "$second" -eq 4
check "a second start leaves the single-instance line" grep -qF "Korvel logger is already running for this user; this second start exits." "$errors_log"
check "the first logger still runs" kill -0 "$logger_pid"

# --- the logger enrolled at its start: one request, the key kept for this user through DPAPI
enrol_request_ok() {  # exactly one request: the enrolment, JSON, no key header, the wire body
  python3 - "$work/requests.log" "$secret_key" "$computer" "$secret_enrol" <<'PY'
import json, sys
log, client, machine, secret = sys.argv[1:5]
lines = [json.loads(l) for l in open(log)]
want = '{"client_key": "%s", "machine_id": "%s", "enrolment_secret": "%s"}' % (client, machine, secret)
sys.exit(0 if len(lines) == 1 and lines[0]["method"] == "POST" and lines[0]["path"] == "/api/enroll.php"
         and lines[0]["type"] == "application/json" and lines[0]["key"] is None
         and lines[0]["body"] == want and lines[0]["status"] == 200 else 1)
PY
}
dpapi_key_is() {  # KEY: machine_key.dat unprotected by DPAPI itself, for this user
  local got
  got=$(timeout 30 wine "$dpapi_exe" "$(winepath -w "$home/machine_key.dat" 2>/dev/null)" 2>/dev/null </dev/null)
  [ "$got" = "$1" ]
}
check "the logger stored a machine key" wait_for 30 test -s "$home/machine_key.dat"
issued_key=$(read_issued_key 2>/dev/null)
check "korvel-cloud issued the machine key and admitted the machine" bash -c \
  '[ ${#0} -ge 43 ] && "$1" --db "$2" show "$3" 2>&1 | grep -q "$4.*admitted"' \
  "$issued_key" "$cloud" "$cloud_db" "$secret_key" "$computer"
check "the secret is gone from config.ini, the other values kept" bash -c \
  '! grep -qF "$1" "$0" && grep -qx "client_key = $2" "$0" && grep -qx "base_url = $3" "$0"' \
  "$home/config.ini" "$secret_enrol" "$secret_key" "$vendor_url"
check "one enrolment request with the client key, machine id and secret" enrol_request_ok
check "machine_key.dat does not hold the key in the clear" bash -c '! grep -aqF "$1" "$0"' "$home/machine_key.dat" "$issued_key"
check "machine_key.dat reads back through DPAPI as the issued key" dpapi_key_is "$issued_key"
check "the enrolment is logged without the secret or the key" bash -c \
  'grep -qF "Machine enrolled; its machine key is stored in machine_key.dat." "$0" && ! grep -qF -e "$1" -e "$2" "$0"' \
  "$errors_log" "$secret_enrol" "$issued_key"

# --- two nights as the task runs them: the first pushes with the logger's key, into korvel-cloud
nightly_exe=$programs/korvel-nightly.exe
night() {  # runs korvel-nightly; its status
  timeout 150 wine "$nightly_exe" >/dev/null 2>&1 </dev/null
}
keyed_since() {  # N: every request after the first N carried the issued key, and there are some
  python3 - "$work/requests.log" "$1" "$issued_key" <<'PY'
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])][int(sys.argv[2]):]
sys.exit(0 if lines and all(r["key"] == sys.argv[3] for r in lines) else 1)
PY
}
seen_before=$(grep -c . "$work/requests.log" 2>/dev/null)
night
status=$?
check "the first night's run ends with status 0" test "$status" -eq 0
check "korvel-cloud took every push of the night" accepted_all /api/sync_push.php
profile_and_aggregates_stored() {
  shown "  clients " " 1 row stored" && shown "  workflow_aggregates " " [1-9][0-9]* rows? stored"
}
check "korvel-cloud stored the client profile and the day's aggregates" profile_and_aggregates_stored
check "the hosted database took the night's sync_log row" shown "  sync_log " " 1 rows?$"
check "every request of the night carried the machine key" keyed_since "$seen_before"
check "the night sent no enrolment request (the logger's key served)" test "$(requests_of /api/enroll.php)" -eq 1
pushes_first=$(requests_of /api/sync_push.php)
seen_before=$(grep -c . "$work/requests.log" 2>/dev/null)
night
status=$?
check "the second night's run ends with status 0" test "$status" -eq 0
check "the second night pushed again with the kept key and no enrolment" bash -c \
  '[ "$0" -gt "$1" ] && [ "$2" -eq 1 ]' "$(requests_of /api/sync_push.php)" "$pushes_first" "$(requests_of /api/enroll.php)"
check "every request of the second night carried the machine key" keyed_since "$seen_before"
check "no refresh prompt recorded" test ! -e "$home/auth_state.json"

# --- upgrade: stops the logger through its stop event, keeps the data, starts the new one
rows_before=$(count_rows "SELECT COUNT(*) FROM events")
starts_before=$(log_count "Korvel logger starting...")
msiexec /i "$v2" /qn
status=$?
check "upgrade succeeds" test "$status" -eq 0
check "upgrade stopped the logger through its stop request" grep -qF "Korvel stopped by a stop request (installer or korvel-logger --stop)." "$errors_log"
check "the old logger process ended" wait_for 20 bash -c '! kill -0 "$0" 2>/dev/null' "$logger_pid"
new_started() { [ "$(log_count "Korvel logger starting...")" -gt "$starts_before" ] && [ "$(log_count "Logging started.")" -gt "$starts_before" ]; }
check "upgrade started the logger again" wait_for 60 new_started
check "database rows kept" test "$(count_rows "SELECT COUNT(*) FROM events")" -ge "$rows_before" -a "$rows_before" -gt 0
check "config.ini kept" grep -qx "client_key = $secret_key" "$home/config.ini"
check "the machine key kept and no second enrolment" test "$(requests_of /api/enroll.php)" -eq 1
check "the kept key still reads back through DPAPI" dpapi_key_is "$issued_key"
check "new version registered" bash -c 'timeout 30 wine reg query "HKCU\\Software\\Korvel\\Installer" /v Commands 2>/dev/null </dev/null | grep -q "$0"' "$next"
check "one product installed" test "$(timeout 30 wine reg query 'HKCU\Software\Microsoft\Installer\Products' 2>/dev/null </dev/null | grep -c 'Products\\')" -eq 1

# --- uninstall keeps the data
stopped_before=$(log_count "Korvel stopped by a stop request")
msiexec /x "$v2" /qn
status=$?
check "uninstall succeeds" test "$status" -eq 0
check "uninstall stopped the logger" test "$(log_count "Korvel stopped by a stop request")" -gt "$stopped_before"
check "program files removed" test ! -e "$programs"
check "Run value removed" bash -c '! timeout 30 wine reg query "$0" /v Korvel >/dev/null 2>&1 </dev/null' "$run_key"
check "nightly task removed" test ! -e "$task_file"
check "data kept: database, config.ini, error log" test -f "$db" -a -f "$home/config.ini" -a -f "$errors_log"

# --- uninstall with WIPE_DATA=1
msiexec /i "$v2" /qn START_LOGGER=0 /l*v 'C:\\reinstall.log'
check "reinstall succeeds" test $? -eq 0
check "reinstall without properties keeps config.ini" grep -qx "client_key = $secret_key" "$home/config.ini"
msiexec /x "$v2" /qn WIPE_DATA=1 /l*v 'C:\\wipe.log'
status=$?
check "wipe uninstall succeeds" test "$status" -eq 0
check "no data home left" test ! -e "$home"
check "program files removed after the wipe too" test ! -e "$programs"

if [ "$failed" -gt 0 ]; then
  echo "--- build"; tail -5 "$work/build.log"
  echo "--- error log"; tail -20 "$errors_log" 2>/dev/null
  echo "--- config.ini"; cat "$home/config.ini" 2>/dev/null
  echo "--- requests to korvel-cloud"; cut -c1-300 "$work/requests.log" 2>/dev/null
  echo "--- korvel-cloud"; tail -20 "$work/cloud.log" 2>/dev/null
  echo "--- the last night"; tail -30 "$home/korvel_nightly.log" 2>/dev/null
  echo "--- installed"; ls -R "$programs" 2>/dev/null | head
  for f in reinstall wipe; do
    echo "--- $f.log"; grep -a "Korvel:\|Return value 3\|rror" "$WINEPREFIX/drive_c/$f.log" 2>/dev/null | tail -8
  done
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
