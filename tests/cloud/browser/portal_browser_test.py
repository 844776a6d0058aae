#!/usr/bin/env python3
"""Fills a korvel-cloud server through its own endpoints (three clients; one machine silent for
three working days, one whose pushes are refused, stored values holding markup), opens the
overview and a client page in headless Chromium and checks what the consultant sees: the
warnings, one chart point per day, stored markup shown as text, and no script error or blocked
load. Saves a PNG of each page. Drives Chromium through tests/browser/cdp.py.

The server runs on a clock set by KORVEL_CLOCK_START (TZ=UTC): first on Monday 2026-12-14 for
the pushes of the machine that then falls silent, then on Thursday 2026-12-17 for the rest.

Usage: portal_browser_test.py --cloud PATH --out DIR [--chromium PATH]
Prints one line per check and 'N passed, N failed'; exit status 1 when any check failed.
"""

import argparse
import base64
import calendar
import hashlib
import hmac
import json
import struct
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "browser"))
import cdp  # noqa: E402
from cdp import Browser, Checks, DevToolsError  # noqa: E402

MARKUP = "<b>x</b></script><script>window.__owned = 1</script>"
# The machine keys the machines got at enrolment, by (client, machine).
MACHINE_KEYS = {}
# (client key, display name, machines, days of aggregates)
CLIENTS = [
    ("acme", "Acme " + MARKUP, ["ACME-PC1", "ACME-PC2"], 14),
    ("globex", "Globex Logistics", ["GLX-01", "GLX-02"], 9),
    ("initech", "Initech", ["INI-01"], 5),
]
# (e-mail, password, what they may see): the administrator sees every client.
ADMIN = ("root@consultancy.example", "root's long password", None)
ANN = ("ann@consultancy.example", "ann's long password", "acme")
OTTO = ("otto@consultancy.example", "otto's long password", "globex")
EVE = ("eve@consultancy.example", "eve's long password", "initech")
KIM = ("kim@consultancy.example", "kim's long passphrase", None)
# The client the administrator adds on the web: (key, name, its machine).
NEW_CLIENT = ("hooli", "Hooli Freight", "HOOLI-PC1")
# Rows as the agent pushes them, holding process names, type names and JSON details.
RAW_ROWS = [
    ("app_usage", [{"app_name": "QBW32.EXE", "minutes": 95},
                   {"app_name": "saplogon", "minutes": 40}]),
    ("patterns", [{"pattern_type": "daily_sequence",
                   "description": "Outlook, Excel, then SAP GUI around 9:00",
                   "confidence": 0.82, "detail": {"apps": ["OUTLOOK.EXE", "saplogon"], "hour": 9},
                   "detected_at": "2026-12-16T09:14:22.123456"},
                  {"pattern_type": "sap_tcode_loop", "description": "FB60 again and again",
                   "confidence": 0.6}]),
    ("recommendations", [{"local_rowid": 7, "title": "Automate the ledger import",
                          "pattern_type": "daily_sequence",
                          "pattern_description": "Outlook, Excel, then SAP GUI",
                          "time_saving_per_day": "12.5 min", "complexity": "Low",
                          "recommendation": "Let a flow post the ledger.",
                          "likely_processes": ["Ledger import"], "priority_score": 8}]),
    ("clients", [{"client_name": "Hooli Freight", "days_monitored": 3, "total_events": 1200,
                  "last_synced": "2026-12-17T02:00:00.123456+00:00"}]),
]
SILENT = ("acme", "ACME-PC2")
REFUSED = ("globex", "GLX-02")


def cloud_env(start):
    env = dict(os.environ)
    env.update({"TZ": "UTC", "KORVEL_CLOCK_START": start, "KORVEL_CLOCK_SPEED": "1"})
    return env


def admin(cloud, db, start, *args, stdin=None):
    result = subprocess.run([cloud, "--db", db] + list(args), env=cloud_env(start),
                            input=stdin, capture_output=True, text=True, timeout=30)
    if result.returncode != 0:
        raise RuntimeError("korvel-cloud %s failed: %s%s" % (args[0], result.stdout,
                                                             result.stderr))
    return result.stdout


def printed(output, label):
    """The value add-client printed once after `label`."""
    for line in output.splitlines():
        if line.strip().startswith(label):
            return line.split(label, 1)[1].strip()
    raise RuntimeError("no %s in: %s" % (label, output))


def totp(secret_b32, unix_seconds):
    """The six-digit code of a base32 secret, as an authenticator app computes it."""
    key = base64.b32decode(secret_b32 + "=" * (-len(secret_b32) % 8))
    digest = hmac.new(key, struct.pack(">Q", int(unix_seconds) // 30), hashlib.sha1).digest()
    offset = digest[-1] & 0x0F
    value = struct.unpack(">I", digest[offset:offset + 4])[0] & 0x7FFFFFFF
    return "%06d" % (value % 1000000)


class Server:
    def __init__(self, cloud, db, start, work):
        self.log = open(os.path.join(work, "server-%s.log" % start.replace(":", "")), "w+")
        self.proc = subprocess.Popen([cloud, "--db", db, "serve", "--port", "0"],
                                     env=cloud_env(start), stdout=subprocess.PIPE,
                                     stderr=self.log, text=True, start_new_session=True)
        line = self.proc.stdout.readline()
        if "listening on " not in line:
            raise RuntimeError("server did not start: " + line)
        self.url = line.split("listening on ", 1)[1].split(" ", 1)[0]
        # The server's clock starts at `start` and runs at real speed.
        self.started = time.time()
        self.clock_start = calendar.timegm(time.strptime(start, "%Y-%m-%dT%H:%M:%S"))

    def now(self):
        return self.clock_start + time.time() - self.started

    def request(self, path, body=None, headers=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.url + path.lstrip("/"), data=data,
                                     headers=dict(headers or {}, **(
                                         {"Content-Type": "application/json"} if data else {})))
        try:
            with urllib.request.urlopen(req, timeout=30) as reply:
                return reply.status, reply.read().decode()
        except urllib.error.HTTPError as e:
            return e.code, e.read().decode()

    def enrol(self, client, machine, secret):
        status, body = self.request("/api/enroll.php", {
            "client_key": client, "machine_id": machine, "enrolment_secret": secret})
        if status != 200:
            raise RuntimeError("enrolment of %s/%s failed: %s" % (client, machine, body))
        MACHINE_KEYS[(client, machine)] = json.loads(body)["machine_key"]

    def push(self, client, machine, kind, rows, delete_first=True):
        return self.request("/api/sync_push.php", {
            "client_key": client, "machine_id": machine, "kind": kind, "rows": rows,
            "delete_first": delete_first},
            {"X-Korvel-Machine-Key": MACHINE_KEYS.get((client, machine), "")})[0]

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait(timeout=10)
        self.proc.stdout.close()
        self.log.close()


def aggregates(client, days):
    rows = []
    for i in range(days):
        day = 3 + i + (1 if i >= days // 2 else 0)  # one day without data in the middle
        rows.append({
            "client_key": client, "date": "2026-12-%02d" % day, "total_switches": 120 + 7 * i,
            "clipboard_events": 30 + (i * 5) % 17,
            "app_minutes": {"Excel": 90 + i * 3, "Outlook": 60 - i, MARKUP if client == "acme"
                            else "Word": 20 + i % 4}})
    return rows


def fill(cloud, db, work, checks):
    early, late = "2026-12-14T10:00:00", "2026-12-17T10:00:00"
    keys = {}
    for key, name, machines, _ in CLIENTS:
        out = admin(cloud, db, "2026-12-01T09:00:00", "add-client", key, *machines, "--name", name)
        keys[key] = (printed(out, "Publishable key:"), printed(out, "Enrolment secret:"))
    for email, password, client in (ADMIN, ANN, OTTO, EVE):
        admin(cloud, db, "2026-12-01T09:00:00", "add-user", email, stdin=password + "\n")
        if client:
            admin(cloud, db, "2026-12-01T09:00:00", "set-access", email, client)
        else:
            admin(cloud, db, "2026-12-01T09:00:00", "make-admin", email)
    # Monday: every machine enrols as its agent does; the one that then falls silent pushes its
    # last data.
    server = Server(cloud, db, early, work)
    try:
        for key, _, machines, _ in CLIENTS:
            for machine in machines:
                server.enrol(key, machine, keys[key][1])
        checks.check("silent machine's push on Monday is stored",
                     server.push(SILENT[0], SILENT[1], "app_usage",
                                 [{"app_name": "Excel", "minutes": 12}]) == 200)
    finally:
        server.stop()
    admin(cloud, db, late, "lapse", *REFUSED)
    server = Server(cloud, db, late, work)
    stored = []
    for key, _, machines, days in CLIENTS:
        active = [m for m in machines if (key, m) not in (SILENT, REFUSED)][0]
        stored.append(server.push(key, active, "workflow_aggregates", aggregates(key, days)))
        stored.append(server.push(key, active, "patterns", [
            {"pattern_type": "copy_paste_flow", "description": "Excel → Outlook " + MARKUP,
             "confidence": 0.82},
            {"pattern_type": "copy_paste_flow", "description": "Browser → Excel",
             "confidence": 0.64},
            {"pattern_type": "rapid_switching", "description": "Outlook ↔ Teams",
             "confidence": 0.71}]))
        stored.append(server.push(key, active, "recommendations", [
            {"title": "Automate the daily export " + MARKUP, "recommendation": MARKUP,
             "priority_score": 8}], delete_first=False))
        stored.append(server.push(key, active, "clients", [
            {"industry": "Logistics " + MARKUP, "days_monitored": days, "app_version": "1.4.2"}],
            delete_first=False))
        headers = {"apikey": keys[key][0], "Authorization": "Bearer " + keys[key][0],
                   "X-Korvel-Machine-Key": MACHINE_KEYS[(key, active)]}
        ok = key != "initech"
        stored.append(server.request("/rest/v1/sync_log", {
            "client_key": key, "synced_at": "2026-12-17T09:30:00+00:00",
            "tables": ["patterns", "workflow_aggregates"],
            "row_counts": {"patterns": "ok", "workflow_aggregates": "ok" if ok else "failed"},
            "duration_ms": 1800, "success": ok,
            "error": None if ok else "One or more tables failed " + MARKUP}, headers)[0])
        stored.append(server.request("/rest/v1/discovery_notes", {
            "client_key": key, "recommendation_id": 1, "question": "Who sends it? " + MARKUP,
            "answer": "The night shift " + MARKUP}, headers)[0])
    checks.check("every push and row is accepted", all(s in (200, 201) for s in stored), stored)
    checks.check("the lapsed machine's push is refused",
                 server.push(REFUSED[0], REFUSED[1], "app_usage", []) == 403)
    return server


def sign_in(browser, person):
    """Fills the sign-in form as a person types it and sends it."""
    if browser.evaluate("location.pathname") != "/sign-in" or browser.evaluate(
            "!document.querySelector('input[name=email]')"):
        url = browser.evaluate("location.origin")
        open_page(browser, url + "/sign-in")
    browser.evaluate("document.querySelector('input[name=email]').value = %s;"
                     "document.querySelector('input[name=password]').value = %s" % (
                         json.dumps(person[0]), json.dumps(person[1])))
    browser.events.clear()
    click(browser, "form.sign-in button")
    browser.wait_event("Page.loadEventFired")


def click(browser, selector):
    cdp.click(browser, selector)


def drain_errors(browser):
    browser.evaluate("1")
    errors = []
    for event in browser.events:
        method, params = event["method"], event.get("params", {})
        if method == "Runtime.exceptionThrown":
            errors.append(params["exceptionDetails"].get("exception", {}).get(
                "description", params["exceptionDetails"].get("text")))
        elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            errors.append("console: %s" % params.get("args"))
        elif method == "Log.entryAdded" and params["entry"].get("level") == "error":
            errors.append("log: %s" % params["entry"].get("text"))
    browser.events.clear()
    return errors


def open_page(browser, url):
    browser.events.clear()
    browser.send("Page.navigate", {"url": url})
    browser.wait_event("Page.loadEventFired")


POINTS_PER_CHART = """Array.from(document.querySelectorAll('svg.chart')).map((svg) => {
  const by = {};
  svg.querySelectorAll('circle.pt').forEach((c) => {
    const s = c.getAttribute('data-series');
    (by[s] = by[s] || []).push(c.getAttribute('data-day'));
  });
  return by;
})"""

MARKUP_AS_TEXT = """(() => ({
  bold: document.querySelectorAll('b').length,
  scripts: document.querySelectorAll('script').length,
  owned: window.__owned === 1,
  shown: document.body.innerText.includes(%s),
}))()""" % json.dumps("<b>x</b></script>")


def check_charts(checks, browser, name, expected_days):
    charts = browser.evaluate(POINTS_PER_CHART)
    # Each client has two charts (activity, top applications), in page order.
    checks.check(name + ": two charts per client", len(charts) == 2 * len(expected_days),
                 len(charts))
    for i, days in enumerate(expected_days):
        for chart in charts[2 * i:2 * i + 2]:
            counts = {s: len(d) for s, d in chart.items()}
            one_each = all(len(set(d)) == len(d) for d in chart.values())
            checks.check("%s: chart %d has one point per day in every series (%d days)" % (
                name, charts.index(chart) + 1, days),
                one_each and counts and all(n == days for n in counts.values()), counts)


def fill_form(browser, form, values):
    """Sets the fields of the form matched by `form` and sends it with its button."""
    browser.evaluate("(() => { const f = document.querySelector(%s);"
                     " for (const [k, v] of Object.entries(%s)) {"
                     "   const e = f.elements[k];"
                     "   if (e.type === 'checkbox') e.checked = !!v; else e.value = v; }"
                     " f.querySelector('button').setAttribute('data-walk', 'send'); })()"
                     % (json.dumps(form), json.dumps(values)))
    browser.events.clear()
    click(browser, "[data-walk=send]")
    browser.wait_event("Page.loadEventFired")


def text_of(browser, selector="body"):
    return browser.evaluate("(document.querySelector(%s) || {}).textContent || ''"
                            % json.dumps(selector))


def onboarding_walk(checks, browser, server, work, out_dir):
    """An administrator adds a client, a consultant and a grant on the web; the consultant
    chooses a password from the mailed link, turns one-time codes on from the QR page, finds the
    client by the overview's search, exports a list and reads the client page."""
    open_page(browser, server.url + "admin")
    fill_form(browser, "form[action='/admin/clients']",
              {"key": NEW_CLIENT[0], "name": NEW_CLIENT[1], "email": "it@hooli.example"})
    keys = browser.evaluate("Array.from(document.querySelectorAll('code.key'))"
                            ".map((c) => c.textContent)")
    checks.check("the client added on the web gets its two keys shown",
                 len(keys) == 2 and keys[1].startswith("kes_"), keys)
    server.enrol(NEW_CLIENT[0], NEW_CLIENT[2], keys[1] if len(keys) == 2 else "")
    pushed = [server.push(NEW_CLIENT[0], NEW_CLIENT[2], kind, rows,
                          delete_first=kind not in ("clients", "recommendations"))
              for kind, rows in RAW_ROWS]
    checks.check("its machine enrols with the shown secret and pushes",
                 all(s == 200 for s in pushed), pushed)

    fill_form(browser, "form[action='/admin/people']", {"email": KIM[0]})
    checks.check("the consultant is added on the web",
                 "has a mail to choose their password" in text_of(browser, ".notice"))
    browser.evaluate("(() => { const f = Array.from(document.querySelectorAll("
                     "'form[action=\"/admin/person\"]')).find((f) => f.elements.email &&"
                     " f.elements.email.value === %s && f.elements.clients);"
                     " f.setAttribute('data-walk', 'grants'); })()" % json.dumps(KIM[0]))
    fill_form(browser, "form[data-walk=grants]", {"clients": NEW_CLIENT[0] + " acme"})
    checks.check("the grant is saved on the web",
                 "grants of %s are saved" % KIM[0] in text_of(browser, ".notice"))
    click(browser, ".bar button")
    browser.wait_event("Page.loadEventFired")

    # The mailed link, as the consultant opens it.
    link = ""
    outbox = os.path.join(work, "outbox")
    for name in sorted(os.listdir(outbox)) if os.path.isdir(outbox) else []:
        with open(os.path.join(outbox, name), encoding="utf-8", errors="replace") as f:
            mail = f.read()
        if KIM[0] in mail and "/sign-in/reset?t=" in mail:
            link = mail.split("/sign-in/reset?t=", 1)[1].split()[0]
    checks.check("the welcome mail carries a link to choose a password", link, os.listdir(work))
    open_page(browser, server.url + "sign-in/reset?t=" + link)
    fill_form(browser, "form[action='/sign-in/reset']", {"new": KIM[1], "again": KIM[1]})
    sign_in(browser, KIM)
    checks.check("the consultant signs in with the chosen password",
                 browser.evaluate("location.pathname") == "/" and
                 KIM[0] in text_of(browser, ".bar"))

    # The second factor from the QR page: the key printed beside it gives the codes.
    open_page(browser, server.url + "account")
    fill_form(browser, "form[action='/account/code']", {})
    secret = text_of(browser, "code.key").replace(" ", "")
    checks.check("the QR page shows the key beside the code",
                 len(secret) >= 16 and browser.evaluate("!!document.querySelector('svg.qr')"),
                 secret)
    fill_form(browser, "form[action='/account/code']", {"code": totp(secret, server.now())})
    checks.check("the first code turns one-time codes on",
                 "One-time codes are on" in text_of(browser, ".notice"), text_of(browser, "main"))

    # The overview's search finds the client among the consultant's two.
    open_page(browser, server.url)
    fill_form(browser, "form.filters", {"q": "HOOL"})
    rows = browser.evaluate("Array.from(document.querySelectorAll('table.clients a'))"
                            ".map((a) => a.getAttribute('href'))")
    checks.check("the overview's search finds the client by part of its name",
                 rows == ["/client?key=" + NEW_CLIENT[0]], rows)
    checks.check("the overview says how many of the clients match",
                 "1 of 2 clients" in text_of(browser), text_of(browser, "p.muted"))
    checks.check("the search keeps what was typed",
                 browser.evaluate("document.querySelector('form.filters input[name=q]').value")
                 == "HOOL")
    fill_form(browser, "form.filters", {"q": "", "state": "closed"})
    checks.check("a filter that matches nothing says so",
                 "No client matches these filters" in text_of(browser))
    cdp.screenshot(browser, os.path.join(out_dir, "portal-overview-search.png"), 1280)

    # The CSV export with the consultant's session (the page's policy lets no script fetch).
    cookie = "; ".join("%s=%s" % (c["name"], c["value"])
                       for c in browser.send("Network.getCookies")["cookies"])
    status, csv = server.request("/client/export.csv?key=%s&list=app_usage" % NEW_CLIENT[0],
                                 headers={"Cookie": cookie})
    lines = csv.splitlines() if status == 200 else []
    checks.check("the CSV export has a header naming the fields",
                 lines and "app_name" in lines[0] and "minutes" in lines[0], lines[:1])
    checks.check("the CSV export holds the rows as stored",
                 any("QBW32.EXE" in line and "95" in line for line in lines[1:]), lines)

    # The client page: plain labels and display names, no stored identifiers.
    open_page(browser, server.url + "client?key=" + NEW_CLIENT[0])
    page = text_of(browser)
    for shown in ("QuickBooks", "SAP GUI", "Daily Sequence", "SAP transaction loop",
                  "Automate the ledger import", "12.5 min a day", "1 h 35 min", "82%",
                  "days monitored", "Evidence"):
        checks.check("client page shows " + shown, shown in page)
    for raw in ("QBW32.EXE", "saplogon", "daily_sequence", "sap_tcode_loop", "local_rowid",
                "row_counts", "{\"", ".123456"):
        checks.check("client page hides the stored form " + raw, raw not in page)
    height = browser.evaluate("document.documentElement.scrollHeight")
    checks.check("client page: no script error or blocked load", not drain_errors(browser))
    cdp.screenshot(browser, os.path.join(out_dir, "portal-client-plain.png"), 1280)

    # Printed, the page is the report: no bar, no forms, every folded section open.
    browser.send("Emulation.setEmulatedMedia", {"media": "print"})
    printed = browser.evaluate("""(() => ({
      bar: getComputedStyle(document.querySelector('.bar')).display,
      forms: Array.from(document.querySelectorAll('form')).filter(
        (f) => getComputedStyle(f).display !== 'none').length,
      folded: Array.from(document.querySelectorAll('details')).filter(
        (d) => d.querySelector('table, ul, p:not(.q)') &&
               d.querySelector('table, ul, p:not(.q)').getClientRects().length === 0).length,
    }))()""")
    checks.check("printed: no bar, no forms, nothing folded",
                 printed == {"bar": "none", "forms": 0, "folded": 0}, printed)
    cdp.screenshot(browser, os.path.join(out_dir, "portal-client-print.png"), 1280)
    browser.send("Emulation.setEmulatedMedia", {"media": ""})
    click(browser, "a.print")
    browser.wait_event("Page.loadEventFired")
    checks.check("the Print control opens the print version with every section open",
                 browser.evaluate("document.querySelectorAll('details:not([open])').length")
                 == 0 and "print=1" in browser.evaluate("location.search"))
    checks.check("client page (%d px) is shorter than 6,000 px" % height, height < 6000, height)


def run(args):
    checks = Checks()
    out_dir = os.path.abspath(args.out)
    os.makedirs(out_dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="korvel-portal-browser-")
    browser = None
    server = None
    try:
        cloud = os.path.abspath(args.cloud)
        db = os.path.join(work, "cloud.db")
        server = fill(cloud, db, work, checks)
        status, _ = server.request("/portal/overview.json")
        checks.check("overview JSON refuses an anonymous caller", status == 401, status)
        issued = admin(cloud, db, "2026-12-17T10:00:00", "issue-token", ADMIN[0], "--label", "ci")
        token = issued.strip().rsplit("\n", 1)[-1].strip()
        overview_json = json.loads(server.request(
            "/portal/overview.json", headers={"Authorization": "Bearer " + token})[1])
        checks.check("overview JSON lists three clients to the administrator's token",
                     overview_json["total_clients"] == 3)
        enrolled = admin(cloud, db, "2026-12-17T10:00:00", "enable-totp", OTTO[0])
        otto_secret = enrolled.split("secret=", 1)[1].split("&", 1)[0]

        deadline = time.monotonic() + args.timeout
        browser = Browser(args.chromium, os.path.join(work, "profile"), deadline)
        targets = browser.send("Target.getTargets", session=False)["targetInfos"]
        pages = [t for t in targets if t["type"] == "page"]
        target_id = pages[0]["targetId"] if pages else browser.send(
            "Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        browser.session = browser.send("Target.attachToTarget",
                                       {"targetId": target_id, "flatten": True},
                                       session=False)["sessionId"]
        for domain in ("Page", "Runtime", "Log", "Network"):
            browser.send(domain + ".enable")
        browser.send("Emulation.setDeviceMetricsOverride",
                     {"width": 1280, "height": 900, "deviceScaleFactor": 1, "mobile": False})

        # Anonymous: the sign-in page, whatever is asked for.
        open_page(browser, server.url + "client?key=acme")
        checks.check("an anonymous visit lands on the sign-in page",
                     browser.evaluate("location.pathname") == "/sign-in")
        checks.check("the sign-in page shows nothing of any client",
                     not browser.evaluate("/acme|Acme|globex|Globex/.test(document.body.innerText)"))
        checks.check("sign-in page: no script error or blocked load", not drain_errors(browser))
        cdp.screenshot(browser, os.path.join(out_dir, "portal-sign-in.png"), 1280)

        # Ann sees her one engagement and can open it, and nothing of the others.
        sign_in(browser, ANN)
        checks.check("ann is signed in and named on the page",
                     ANN[0] in browser.evaluate("document.querySelector('.bar').innerText"))
        rows = browser.evaluate("Array.from(document.querySelectorAll('table.clients a'))"
                                ".map((a) => a.getAttribute('href'))")
        checks.check("ann's overview lists only acme", rows == ["/client?key=acme"], rows)
        open_page(browser, server.url + "client?key=acme")
        checks.check("ann opens acme's page",
                     "Acme" in browser.evaluate("document.querySelector('h1').textContent"))
        open_page(browser, server.url + "client?key=globex")
        checks.check("another client's page is not found for ann",
                     "No such client" in browser.evaluate("document.body.innerText")
                     and "Globex" not in browser.evaluate("document.body.innerText"))
        old_cookies = browser.send("Network.getCookies")["cookies"]
        cdp.click(browser, ".bar button")
        browser.wait_event("Page.loadEventFired")
        checks.check("signing out leads back to the sign-in page",
                     browser.evaluate("location.pathname") == "/sign-in")
        for c in old_cookies:
            browser.send("Network.setCookie", {"name": c["name"], "value": c["value"],
                                               "url": server.url})
        open_page(browser, server.url)
        checks.check("the cookie of the ended session is refused",
                     browser.evaluate("location.pathname") == "/sign-in")

        # Five wrong passwords: the fourth and fifth are slowed.
        answers = []
        for i in range(5):
            sign_in(browser, (EVE[0], "wrong password %d" % i))
            answers.append(browser.evaluate("document.querySelector('.notice').textContent"))
        checks.check("wrong passwords get one generic message",
                     all("not right" in a for a in answers[:3]), answers)
        checks.check("the fourth and fifth wrong password are slowed",
                     all("Too many failed sign-ins" in a for a in answers[3:]), answers)

        # The second factor: accepted once, refused when replayed.
        code = totp(otto_secret, server.now())
        for attempt in ("first", "replayed"):
            sign_in(browser, OTTO)
            checks.check("otto is asked for a one-time code (%s)" % attempt,
                         browser.evaluate("location.pathname") == "/sign-in" and
                         browser.evaluate("!!document.querySelector('input[name=code]')"))
            browser.evaluate("document.querySelector('input[name=code]').value = %s"
                             % json.dumps(code))
            cdp.click(browser, "form button")
            browser.wait_event("Page.loadEventFired")
            if attempt == "first":
                checks.check("the code is accepted once",
                             browser.evaluate("location.pathname") == "/"
                             and OTTO[0] in browser.evaluate("document.body.innerText"))
                cdp.click(browser, ".bar button")
                browser.wait_event("Page.loadEventFired")
            else:
                checks.check("the same code is refused when replayed",
                             "used already" in browser.evaluate("document.body.innerText"))
        drain_errors(browser)

        # The overview, as the administrator.
        sign_in(browser, ADMIN)
        warnings = browser.evaluate(
            "Array.from(document.querySelectorAll('.warning')).map((e) => "
            "({kind: e.className, text: e.textContent}))")
        silent = [w for w in warnings if "silent" in w["kind"] and SILENT[1] in w["text"]]
        refused = [w for w in warnings if "rejected" in w["kind"] and REFUSED[1] in w["text"]]
        checks.check("the silent machine is warned about, with 3 working days",
                     silent and "Silent for 3 working days" in silent[0]["text"], warnings)
        checks.check("silence is dated in local time and relative",
                     silent and "3 days ago (2026-12-14 10:00)" in silent[0]["text"], silent)
        checks.check("the refused machine is warned about, with its lapsed session",
                     refused and "session lapsed" in refused[0]["text"], refused)
        checks.check("no other machine is warned about",
                     all(SILENT[1] in w["text"] or REFUSED[1] in w["text"] for w in warnings),
                     warnings)
        check_charts(checks, browser, "overview", [c[3] for c in CLIENTS])
        markup = browser.evaluate(MARKUP_AS_TEXT)
        checks.check("overview: stored markup is shown as text",
                     markup == {"bold": 0, "scripts": 0, "owned": False, "shown": True}, markup)
        failed = browser.evaluate("document.body.innerText.includes('failed datasets: "
                                  "Daily aggregates')")
        checks.check("overview: a failed dataset of the last sync is named", failed)
        checks.check("overview: no script error or blocked load", not drain_errors(browser),
                     drain_errors(browser))
        cdp.screenshot(browser, os.path.join(out_dir, "portal-overview.png"), 1280)

        # A client page, reached through the overview's link.
        href = browser.evaluate("document.querySelector('table.clients a').href")
        checks.check("the overview links a client page", "/client?key=acme" in href, href)
        open_page(browser, href)
        check_charts(checks, browser, "client page", [CLIENTS[0][3]])
        markup = browser.evaluate(MARKUP_AS_TEXT)
        checks.check("client page: stored markup is shown as text",
                     markup == {"bold": 0, "scripts": 0, "owned": False, "shown": True}, markup)
        headings = browser.evaluate(
            "Array.from(document.querySelectorAll('h2')).map((e) => e.textContent)")
        for wanted in ("Sync log (1)", "Recommendations (1)", "Answered discovery notes (1)",
                       "Patterns (3)", "Daily aggregates (14)"):
            checks.check("client page lists " + wanted, wanted in headings, headings)
        checks.check("client page: no script error or blocked load", not drain_errors(browser))
        cdp.screenshot(browser, os.path.join(out_dir, "portal-client.png"), 1280)
        cdp.screenshot(browser, os.path.join(out_dir, "portal-client-narrow.png"), 420, True)

        # The administrator closes Initech's engagement from its page, keeping its data 30 days.
        open_page(browser, server.url + "client?key=initech")
        browser.evaluate("document.querySelector('form.close input[name=retention_days]')"
                         ".value = '30'")
        browser.evaluate("document.querySelector('form.close input[name=confirm_key]')"
                         ".value = 'initech'")
        cdp.click(browser, "form.close button")
        browser.wait_event("Page.loadEventFired")
        notice = browser.evaluate(
            "(document.querySelector('.notice.closed') || {}).textContent || ''")
        checks.check("a closed engagement's page shows its closing and deletion dates",
                     "Engagement closed on 2026-12-17" in notice
                     and "deleted on 2027-01-16" in notice, notice)
        checks.check("closing: no script error or blocked load", not drain_errors(browser))
        cdp.screenshot(browser, os.path.join(out_dir, "portal-closed.png"), 1280)
        open_page(browser, server.url)
        row = browser.evaluate("Array.from(document.querySelectorAll('table.clients tr'))"
                               ".map((r) => r.innerText).filter((t) => t.includes('Initech'))")
        checks.check("the overview marks the engagement closed", row and "closed" in row[0], row)
        status = server.push("initech", "INI-01", "app_usage", [])
        checks.check("the closed engagement's machine is refused", status == 403, status)

        # The administrator's own pages: administration, and the account with its QR code.
        open_page(browser, server.url + "admin")
        headings = browser.evaluate("Array.from(document.querySelectorAll('h2'))"
                                    ".map((h) => h.textContent)")
        checks.check("administration lists clients and people",
                     "Clients" in headings and "People" in headings, headings)
        checks.check("administration: no script error or blocked load", not drain_errors(browser))
        cdp.screenshot(browser, os.path.join(out_dir, "portal-admin.png"), 1280)
        open_page(browser, server.url + "account")
        cdp.click(browser, "form[action='/account/code'] button")
        browser.wait_event("Page.loadEventFired")
        qr = browser.evaluate("(() => { const q = document.querySelector('svg.qr');"
                              " return q ? q.getBoundingClientRect().width : 0; })()")
        checks.check("the account page shows a QR code to scan", qr >= 200, qr)
        checks.check("account: no script error or blocked load", not drain_errors(browser))
        cdp.screenshot(browser, os.path.join(out_dir, "portal-account.png"), 1280)
        onboarding_walk(checks, browser, server, work, out_dir)
    except (DevToolsError, OSError, RuntimeError, subprocess.SubprocessError, KeyError,
            TypeError, ValueError) as e:
        checks.check("browser session", False, "%s: %s" % (type(e).__name__, e))
    finally:
        if browser:
            browser.close()
        if server:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)

    print("  screenshots in " + out_dir)
    print("%d passed, %d failed" % (checks.passed, checks.failed))
    return 0 if checks.failed == 0 and checks.passed > 0 else 1


def main():
    # A timeout's TERM unwinds through run()'s cleanup, so nothing outlives the test.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    parser = argparse.ArgumentParser()
    parser.add_argument("--cloud", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--chromium", default=shutil.which("chromium") or "/usr/bin/chromium")
    parser.add_argument("--timeout", type=float, default=170.0)
    return run(parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
