#!/usr/bin/env python3
"""Runs the real tray logger on the replay desktop, chooses "What is recorded…" from its menu and
opens the page it writes in headless Chromium: the counts per kind of capture, the application
list, one preview section per dataset, a stored window title holding markup shown as text, no
script error and nothing loaded from elsewhere. Also checks that the first-run notice shows on
the first start only. Drives Chromium through the shared DevTools pipe driver
(tests/browser/cdp.py).

Usage: transparency_browser_test.py --logger PATH --out DIR [--chromium PATH]
Prints one line per check and 'N passed, N failed'; exit status 1 when any check failed.
"""

import argparse
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "browser"))
from cdp import Browser, Checks, DevToolsError  # noqa: E402

TODAY = "2026-03-04"
MARKUP_TITLE = '<img src=x onerror="window.__owned=1"><b>Budget</b> Q3 & co - Excel'
NOTICE = "tray: notification → Korvel records how you work: "
DATASETS = ["client_profile", "app_usage", "deep_dive_config", "patterns", "recommendations",
            "discovery_notes", "workflow_aggregates", "sync_log"]


def build_home(home):
    os.makedirs(home)
    with open(os.path.join(home, "config.ini"), "w", encoding="utf-8") as f:
        f.write("[client]\nNAME = Acme Ltd\nCLIENT_KEY = acme\nINDUSTRY = Finance\n\n"
                "[runtime]\nMACHINE_ID = PC-01\nPIPELINE_ENABLED = false\n\n"
                "[vendor]\nBASE_URL = https://vendor.example/\n")
    with open(os.path.join(home, "last_run.json"), "w", encoding="utf-8") as f:
        f.write('{\n  "ran_at": "2026-03-04T02:00:03+00:00",\n  "exit_code": 0,\n'
                '  "status": "ok",\n  "events_captured": 9,\n  "patterns_found": 1,\n'
                '  "duration_ms": 812\n}')
    db = sqlite3.connect(os.path.join(home, "korvel.db"))
    db.executescript("""
        CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL,
            event_type TEXT NOT NULL, app_name TEXT, window_title TEXT, detail TEXT);
        CREATE TABLE patterns (id INTEGER PRIMARY KEY AUTOINCREMENT, detected_at TEXT NOT NULL,
            pattern_type TEXT NOT NULL, description TEXT NOT NULL, confidence REAL NOT NULL,
            detail TEXT);
        CREATE TABLE excel_events (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL,
            event_type TEXT NOT NULL, sheet_name TEXT, workbook_name TEXT, detail TEXT);
    """)
    rows = [("2026-03-03T09:00:00", "app_focus", "EXCEL.EXE", "Summary - Budget.xlsx - Excel"),
            ("2026-03-03T09:20:00", "app_focus", "chrome", "Carrier portal"),
            ("2026-03-03T09:21:00", "clipboard_copy", "chrome", "Carrier portal"),
            ("2026-03-03T09:30:00", "app_focus", "EXCEL.EXE", "Summary - Budget.xlsx - Excel"),
            ("2026-03-04T08:00:00", "app_focus", "EXCEL.EXE", MARKUP_TITLE),
            ("2026-03-04T08:10:00", "keyboard_burst", "EXCEL.EXE", MARKUP_TITLE),
            ("2026-03-04T08:20:00", "mouse_click", "EXCEL.EXE", MARKUP_TITLE)]
    db.executemany("INSERT INTO events (timestamp, event_type, app_name, window_title) "
                   "VALUES (?, ?, ?, ?)", rows)
    db.execute("INSERT INTO patterns (detected_at, pattern_type, description, confidence, detail) "
               "VALUES ('2026-03-04T02:00:00', 'copy_paste_flow', "
               "'Excel → Chrome <4 times>', 0.8, '{\"occurrences\": 4}')")
    db.executemany("INSERT INTO excel_events (timestamp, event_type) VALUES (?, ?)",
                   [("2026-03-02T10:00:00", "sheet_dwell"), ("2026-03-03T10:00:00", "sheet_dwell")])
    db.commit()
    db.close()


def run_logger(logger, home, appdata, script, work):
    path = os.path.join(work, "day.jsonl")
    with open(path, "w", encoding="utf-8") as f:
        f.write(script)
    env = {k: v for k, v in os.environ.items() if not k.startswith("KORVEL_")}
    env.update({"KORVEL_HOME": home, "APPDATA": appdata, "KORVEL_PLATFORM": "replay",
                "KORVEL_REPLAY": path, "KORVEL_CLOCK_SPEED": "4",
                "KORVEL_CLOCK_START": TODAY + "T09:00:00"})
    done = subprocess.run([logger], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=90)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def expected_counts(db_path):
    db = sqlite3.connect(db_path)
    out = {}
    for t, k, today, total in db.execute(
            "SELECT 'events', event_type, SUM(substr(timestamp, 1, 10) = ?), COUNT(*) "
            "FROM events GROUP BY event_type", (TODAY,)):
        out[(t, k)] = [today, total]
    db.close()
    return out


def run(args):
    checks = Checks()
    out_dir = os.path.abspath(args.out)
    os.makedirs(out_dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="korvel-transparency-browser-")
    browser = None
    try:
        home = os.path.join(work, "home")
        appdata = os.path.join(work, "appdata")
        build_home(home)
        page = os.path.join(home, "what_is_recorded.html")

        # 1. First start: the notice, then the menu item.
        script = ('{"t": 0, "focus": {"title": "Inbox - Mail", "process": "chrome.exe"}}\n'
                  '{"t": 2, "tray": "what"}\n'
                  '{"t": 5, "tray": "quit"}\n')
        rc, console = run_logger(args.logger, home, appdata, script, work)
        checks.check("logger exits 0", rc == 0, console)
        checks.check("first start shows the notice once", console.count(NOTICE) == 1, console)
        checks.check("the menu offers What is recorded…",
                     "tray: menu → Pause logging | What is recorded… | Quit Korvel" in console,
                     console)
        checks.check("the page's path is logged", "desktop: page opened → " + page in console,
                     console)
        checks.check("the page is written in the data home", os.path.exists(page))
        shutil.copyfile(page, os.path.join(out_dir, "what_is_recorded.html"))

        rc, again = run_logger(args.logger, home, appdata, '{"t": 0, "tray": "quit"}\n', work)
        checks.check("second start shows no notice", rc == 0 and NOTICE not in again, again)

        # 2. The page in a browser, from disk.
        browser = Browser(args.chromium, os.path.join(work, "profile"),
                          time.monotonic() + args.timeout)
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
                     {"width": 1100, "height": 900, "deviceScaleFactor": 1, "mobile": False})
        browser.events.clear()
        browser.send("Page.navigate", {"url": "file://" + page})
        browser.wait_event("Page.loadEventFired")

        shown = browser.evaluate("""Object.fromEntries([...document.querySelectorAll(
            '#counts tbody tr[data-table]')].map((r) => [r.dataset.table + '|' + r.dataset.kind,
            [r.querySelector('.today').textContent, r.querySelector('.total').textContent]]))""")
        wanted = expected_counts(os.path.join(home, "korvel.db"))
        events_shown = {k: v for k, v in shown.items() if k.startswith("events|")}
        checks.check("activity-log counts per kind match the database (today, whole audit)",
                     events_shown == {"%s|%s" % k: [str(a), str(b)] for k, (a, b) in
                                      wanted.items()}, (events_shown, wanted))
        checks.check("excel rows from before today count for the audit, not today",
                     shown.get("excel_events|sheet_dwell", ["?", "?"])[0] == "0" and
                     int(shown.get("excel_events|sheet_dwell", ["0", "0"])[1]) >= 2, shown)
        apps = browser.evaluate(
            "[...document.querySelectorAll('#applications .app')].map((e) => e.textContent)")
        checks.check("applications listed by display name, most rows first",
                     apps == ["Microsoft Excel", "Google Chrome"], apps)
        uploads = browser.evaluate("""({state: document.getElementById('uploads-state').textContent,
            last: document.getElementById('last-upload').textContent})""")
        checks.check("uploads show the consultant's pause and the last upload",
                     uploads["state"] == "paused by the consultant" and
                     "2026-03-04T02:00:03+00:00" in uploads["last"] and "ok" in uploads["last"],
                     uploads)
        sections = browser.evaluate(
            "[...document.querySelectorAll('details.dataset')].map((d) => d.dataset.dataset)")
        checks.check("one preview section per dataset, in push order", sections == DATASETS,
                     sections)
        closed = browser.evaluate("[...document.querySelectorAll('details.dataset')]"
                                  ".every((d) => !d.open)")
        browser.evaluate("document.querySelector('details[data-dataset=patterns] summary')"
                         ".click()")
        opened = browser.evaluate("""(() => {
            const d = document.querySelector('details[data-dataset=patterns]');
            const pre = d.querySelector('pre');
            return {open: d.open, visible: !!pre && pre.offsetParent !== null,
                    body: pre ? JSON.parse(pre.textContent) : null}; })()""")
        checks.check("a preview section opens to its body",
                     closed and opened["open"] and opened["visible"] and
                     opened["body"]["kind"] == "patterns" and
                     opened["body"]["rows"][0]["description"] == "Excel → Chrome <4 times>",
                     opened)
        titles = browser.evaluate("""({
            texts: [...document.querySelectorAll('#titles td.title')].map((e) => e.textContent),
            injected: document.querySelectorAll('img, b, script, iframe').length,
            owned: window.__owned === 1})""")
        checks.check("a stored window title holding markup is shown as text",
                     MARKUP_TITLE in titles["texts"] and titles["injected"] == 0 and
                     not titles["owned"], titles)

        browser.evaluate("window.scrollTo(0, 0)")
        height = browser.evaluate("document.documentElement.scrollHeight")
        shot = browser.send("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": True,
            "clip": {"x": 0, "y": 0, "width": 1100, "height": height, "scale": 1}})
        import base64
        with open(os.path.join(out_dir, "what_is_recorded.png"), "wb") as f:
            f.write(base64.b64decode(shot["data"]))

        browser.evaluate("1")
        errors, requests = [], []
        for event in browser.events:
            method, params = event["method"], event.get("params", {})
            if method == "Runtime.exceptionThrown":
                errors.append(params["exceptionDetails"].get("text"))
            elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
                errors.append("console: %s" % params.get("args"))
            elif method == "Log.entryAdded" and params["entry"].get("level") == "error":
                errors.append("log: %s" % params["entry"].get("text"))
            elif method == "Network.requestWillBeSent":
                requests.append(params["request"]["url"])
        checks.check("no script error or blocked load is logged", not errors, errors)
        checks.check("nothing but the page itself is loaded",
                     all(u == "file://" + page for u in requests), requests)
    except (DevToolsError, OSError, subprocess.SubprocessError, KeyError, TypeError,
            ValueError) as e:
        checks.check("browser session", False, "%s: %s" % (type(e).__name__, e))
    finally:
        if browser:
            browser.close()
        shutil.rmtree(work, ignore_errors=True)
    print("  page and screenshot in " + out_dir)
    print("%d passed, %d failed" % (checks.passed, checks.failed))
    return 0 if checks.failed == 0 and checks.passed > 0 else 1


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    parser = argparse.ArgumentParser()
    parser.add_argument("--logger", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--chromium", default=shutil.which("chromium") or "/usr/bin/chromium")
    parser.add_argument("--timeout", type=float, default=120.0)
    return run(parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
