#!/usr/bin/env python3
"""Opens a generated client dashboard from disk in headless Chromium and checks what a reader
sees: counters reaching their targets, one chart bar per application, the week switch, stored
text shown as text, and no script error. Drives Chromium over its DevTools pipe (fds 3 and 4),
(tests/browser/cdp.py), so nothing beyond Python's standard library and Debian's chromium is needed.

Usage: dashboard_browser_test.py --generator PATH --template PATH --out DIR
Prints one line per check and 'N passed, N failed'; exit status 1 when any check failed.
"""

import argparse
import base64
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "browser"))
import cdp  # noqa: E402
from cdp import Browser, Checks, DevToolsError, click  # noqa: E402

CLIENT_NAME = "Hartley & Finch <Logistics> Ltd"
EVIL_TEXT = "</script><script>window.__owned = 1</script>"


# ---------------------------------------------------------------------------------------------
# Fixture database: what a week of a finance analyst's work leaves behind.

def build_database(path):
    db = sqlite3.connect(path)
    db.executescript(
        """
        CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL,
            event_type TEXT NOT NULL, app_name TEXT, window_title TEXT, detail TEXT);
        CREATE TABLE patterns (id INTEGER PRIMARY KEY AUTOINCREMENT, detected_at TEXT NOT NULL,
            pattern_type TEXT NOT NULL, description TEXT NOT NULL, confidence REAL NOT NULL,
            detail TEXT);
        CREATE TABLE recommendations (pattern_type TEXT NOT NULL, pattern_description TEXT,
            tool_suggestion TEXT, time_saving_per_day TEXT, complexity TEXT, recommendation TEXT,
            likely_processes TEXT, confirmation_questions TEXT, automation_scenarios TEXT,
            priority_score REAL, generated_at TEXT);
        CREATE TABLE discovery_notes (recommendation_id INTEGER, question TEXT, answer TEXT,
            updated_at TEXT);
        """
    )
    # A repeating working rhythm: (raw process name, minutes in front).
    rhythm = [
        ("EXCEL.EXE", 34), ("olk", 9), ("chrome", 14), ("EXCEL.EXE", 21), ("ms-teams", 12),
        ("saplogon", 18), ("EXCEL.EXE", 16), ("teams", 6), ("WINWORD.EXE", 11), ("chrome", 8),
        ("POWERPNT.EXE", 7), ("explorer", 2), ("Acrobat", 5), ("svchost", 1), ("notepad", 3),
        ("msedge", 4),
    ]
    rows = []
    for day in range(3, 8):  # 3 to 7 March 2026
        minute = 8 * 60 + 30
        for app, mins in rhythm * 2:
            stamp = "2026-03-%02dT%02d:%02d:00" % (day, minute // 60 % 24, minute % 60)
            rows.append((stamp, "app_focus", app))
            minute += mins
    focus_count = len(rows)
    # Clicks, typing and clipboard events make up the rest of 12,480.
    kinds = ["mouse_click", "mouse_click", "typing_burst", "clipboard_copy"]
    for i in range(12480 - focus_count):
        day = 3 + i % 5
        second = (i * 7) % (8 * 3600)
        stamp = "2026-03-%02dT%02d:%02d:%02d.%06d" % (
            day, 9 + second // 3600, second // 60 % 60, second % 60, (i * 37) % 1000000)
        rows.append((stamp, kinds[i % 4], rhythm[i % len(rhythm)][0]))
    db.executemany("INSERT INTO events (timestamp, event_type, app_name) VALUES (?, ?, ?)", rows)

    patterns = [
        ("copy_paste_flow", "Copies from Microsoft Excel are pasted into Google Chrome 46 times "
         "over 5 days — typically the carrier portal.", 0.91,
         {"app_count": 2, "occurrences": 46, "days_observed": 5}),
        ("daily_sequence", "Every morning: Outlook → Excel → SAP Logon, within the first 40 "
         "minutes of the day.", 0.84,
         {"occurrences": 5, "avg_duration_minutes": 38.25, "days_observed": 5}),
        ("context_switching", "Frequent switching between Excel, Teams and Outlook while the "
         "weekly freight report is prepared.", 0.77,
         {"app_count": 3, "avg_switches_per_day": 142.35}),
        ("short_frequent_task", "Short SAP look-ups of under two minutes, 23 times a day.", 0.72,
         {"occurrences": 115, "avg_duration_minutes": 1.4, "sessions_per_day": 23.0}),
        ("time_of_day_habit", "Invoice matching clusters between 16:00 and 17:00.", 0.66,
         {"days_observed": 4, "sessions_per_day": 1.25}),
        ("sap_tcode_loop", "VA01 → VA03 → VA01 loops while orders are keyed & checked.", 0.58,
         {"occurrences": 31}),
        ("excel_sheet_rework", "Weak signal that stays hidden.", 0.41, {}),
    ]
    db.executemany(
        "INSERT INTO patterns (detected_at, pattern_type, description, confidence, detail) "
        "VALUES ('2026-03-08T02:00:00', ?, ?, ?, ?)",
        [(t, d, c, json.dumps(detail) if detail else None) for t, d, c, detail in patterns])

    recs = [
        ("copy_paste_flow", "Power Automate Desktop", "35 min", "Medium - needs portal access",
         "Replace the Excel → carrier portal re-keying with a scheduled upload. A desktop flow "
         "reads the daily freight sheet and submits each consignment, so nobody copies cells "
         "by hand.", 9.5),
        ("daily_sequence", "Scheduled Power Query refresh", "20 min", "low",
         "Build the morning pack automatically before 8:30. The Outlook attachments, the Excel "
         "model and the SAP extract are refreshed overnight & waiting at the start of the day.",
         8.7),
        ("short_frequent_task", "SAP GUI scripting", "15 min", "High (IT approval)",
         "Answer the repeat SAP look-ups from a shared lookup sheet that refreshes hourly", 7.1),
        ("context_switching", "Teams channel digest", "10 min", "", EVIL_TEXT, 5.0),
        ("sap_tcode_loop", "", "0", "medium",
         "Combine order entry and order check in one transaction variant.", 4.2),
    ]
    db.executemany(
        "INSERT INTO recommendations (pattern_type, tool_suggestion, time_saving_per_day, "
        "complexity, recommendation, priority_score, generated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, '2026-03-08T09:00:00')", recs)

    notes = [
        (1, "Which portal receives the consignments you copy from Excel?",
         "The carrier's booking portal — about 40 bookings a day, all from the freight sheet."),
        (2, "Who reads the morning pack?", "The operations director, before the 9:00 stand-up."),
        (3, "Could the SAP look-ups wait for an hourly refresh?", "Yes, for all but urgent "
         "customer calls."),
        (4, "Is the invoice matching time-critical?", ""),
    ]
    db.executemany("INSERT INTO discovery_notes (recommendation_id, question, answer) "
                   "VALUES (?, ?, ?)", notes)
    db.commit()
    db.close()


# ---------------------------------------------------------------------------------------------
# Page-side helpers (evaluated in the page).

WAIT_COUNTERS = """
new Promise((resolve) => {
  const week = %d;
  const fmt = new Intl.NumberFormat('en-GB');
  const ids = Object.keys(COUNTER_TARGETS).filter((id) => id.startsWith('c' + week + '-'));
  const end = performance.now() + 10000;
  const look = () => {
    const shown = ids.map((id) => document.getElementById(id).textContent);
    const wanted = ids.map((id) => fmt.format(COUNTER_TARGETS[id]));
    if (shown.every((s, i) => s === wanted[i])) return resolve({ok: true, ids, shown});
    if (performance.now() > end) return resolve({ok: false, ids, shown, wanted});
    requestAnimationFrame(look);
  };
  look();
})
"""

VISIBLE = "(sel) => { const e = document.querySelector(sel); return !!e && e.offsetParent !== null; }"


def screenshot(browser, path, width, mobile=False):
    # Counters animate in; the picture is taken once they reached their targets.
    week = browser.evaluate("Number(document.body.getAttribute('data-week'))")
    browser.evaluate(WAIT_COUNTERS % week)
    cdp.screenshot(browser, path, width, mobile)


def run(args):
    checks = Checks()
    out_dir = os.path.abspath(args.out)
    os.makedirs(out_dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="korvel-dashboard-browser-")
    browser = None
    try:
        # 1. Generate the page from a fixture database, as a consultant would.
        home = os.path.join(work, "home")
        os.makedirs(home)
        build_database(os.path.join(home, "korvel.db"))
        with open(os.path.join(home, "config.ini"), "w", encoding="utf-8") as f:
            f.write("[client]\nNAME = %s\nINDUSTRY = Freight forwarding\nAUDIT_MODE = initial\n"
                    % CLIENT_NAME)
        page_dir = os.path.join(work, "report")
        os.makedirs(page_dir)
        page = os.path.join(page_dir, "Korvel_Client_Dashboard.html")
        shutil.copyfile(args.template, page)
        env = {k: v for k, v in os.environ.items() if not k.startswith("KORVEL_")}
        env["KORVEL_HOME"] = home
        gen = subprocess.run([os.path.abspath(args.generator)], cwd=page_dir, env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        console = gen.stdout.decode("utf-8", "replace")
        checks.check("generator exits 0", gen.returncode == 0, console + gen.stderr.decode())
        checks.check("generator reports 12,480 events", "12,480 over 5 days" in console, console)
        shutil.copyfile(page, os.path.join(out_dir, "Korvel_Client_Dashboard.html"))

        # 2. Open it from disk.
        profile = os.path.join(work, "profile")
        deadline = time.monotonic() + args.timeout
        browser = Browser(args.chromium, profile, deadline)
        targets = browser.send("Target.getTargets", session=False)["targetInfos"]
        pages = [t for t in targets if t["type"] == "page"]
        target_id = pages[0]["targetId"] if pages else browser.send(
            "Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        browser.session = browser.send("Target.attachToTarget",
                                       {"targetId": target_id, "flatten": True},
                                       session=False)["sessionId"]
        for domain in ("Page", "Runtime", "Log"):
            browser.send(domain + ".enable")
        browser.send("Emulation.setDeviceMetricsOverride",
                     {"width": 1280, "height": 900, "deviceScaleFactor": 1, "mobile": False})
        browser.events.clear()
        browser.send("Page.navigate", {"url": "file://" + page})
        browser.wait_event("Page.loadEventFired")

        # 3. Counters, chart, patterns and cover of week 1.
        result = browser.evaluate(WAIT_COUNTERS % 1)
        checks.check("week 1 counters reach their targets", result["ok"], result)
        checks.check("events counter shows 12,480",
                     browser.evaluate("document.getElementById('c1-evts').textContent") ==
                     "12,480")
        bars = browser.evaluate("""({
          bars: document.querySelectorAll('#app-chart .bar').length,
          entries: APP_USAGE.length,
          names: [...document.querySelectorAll('#app-chart .bar-name')].map((e) => e.textContent),
          wanted: APP_USAGE.map((u) => u.name)})""")
        checks.check("chart has one bar per app-usage entry",
                     bars["entries"] > 0 and bars["bars"] == bars["entries"], bars)
        checks.check("chart bars are labelled in usage order", bars["names"] == bars["wanted"],
                     bars)
        grown = browser.evaluate("""new Promise((resolve) => {
          const end = performance.now() + 5000;
          const look = () => {
            const w = [...document.querySelectorAll('#app-chart .bar')].map(
                (b) => b.getBoundingClientRect().width);
            const track = document.querySelector('#app-chart .bar-track').getBoundingClientRect().width;
            if (w.length && Math.abs(w[0] - track) < 1 && w.every((x) => x > 0)) return resolve(true);
            if (performance.now() > end) return resolve(false);
            requestAnimationFrame(look);
          };
          look();
        })""")
        checks.check("bars grow to their share, the longest filling its track", grown)
        counts = browser.evaluate("""({
          patterns: document.querySelectorAll('#patterns-w1 .pattern-card').length,
          wantedPatterns: PATTERNS_W1.length,
          badges: [...document.querySelectorAll('#patterns-w1 .badge')].map((b) => b.className),
          recs1: document.querySelectorAll('#recs-w1 .rec').length,
          wantedRecs1: RECS_W1.length})""")
        checks.check("pattern cards match PATTERNS_W1 with badge classes",
                     counts["patterns"] == counts["wantedPatterns"] == 6 and
                     all(c.startswith("badge b-") for c in counts["badges"]), counts)
        checks.check("week 1 shows RECS_W1",
                     counts["recs1"] == counts["wantedRecs1"] == 5 and
                     browser.evaluate("(%s)('#recs-w1') && !(%s)('#recs-w2')" % (VISIBLE, VISIBLE)),
                     counts)
        cover = browser.evaluate("""({
          client: document.querySelector('.cover-meta .meta-val').textContent,
          subtitle: document.querySelector('.cover-subtitle').textContent,
          period: document.querySelectorAll('.cover-meta .meta-val')[2].textContent,
          tag: document.querySelector('.cover-tag').textContent})""")
        checks.check("cover shows the client name as text", cover["client"] == CLIENT_NAME, cover)
        checks.check("cover subtitle and period are filled",
                     "captured 12,480 activity events" in cover["subtitle"] and
                     cover["period"] == "3 Mar 2026 – 7 Mar 2026" and
                     cover["tag"].startswith("Initial Review"), cover)
        safe = browser.evaluate("""({
          scripts: document.scripts.length, owned: window.__owned === 1,
          shown: [...document.querySelectorAll('#recs-w1 .rec-desc')].some(
              (e) => e.textContent === %s)})""" % json.dumps(EVIL_TEXT))
        checks.check("stored markup stays text and runs no script",
                     safe["scripts"] == 3 and not safe["owned"] and safe["shown"], safe)
        screenshot(browser, os.path.join(out_dir, "dashboard.png"), 1280)

        # 4. The week switch.
        click(browser, "#week-btn-2")
        week2 = browser.evaluate("""({
          pressed: document.getElementById('week-btn-2').getAttribute('aria-pressed'),
          recs2: document.querySelectorAll('#recs-w2 .rec').length, wanted: RECS_W2.length,
          w1: (%s)('#recs-w1'), w2: (%s)('#recs-w2'),
          patterns: (%s)('#patterns-w1'),
          qa: document.querySelectorAll('#discovery-qa .qa').length, wantedQa: DISCOVERY_QA.length,
          steps: [...document.querySelectorAll('#steps-w2 h3')].map((e) => e.textContent)})"""
                                  % (VISIBLE, VISIBLE, VISIBLE))
        checks.check("week switch swaps the recommendation lists",
                     week2["pressed"] == "true" and week2["w2"] and not week2["w1"] and
                     week2["recs2"] == week2["wanted"] == 5, week2)
        checks.check("week 2 shows discovery answers instead of patterns",
                     not week2["patterns"] and week2["qa"] == week2["wantedQa"] == 3, week2)
        checks.check("week 2 shows its own next steps",
                     week2["steps"][:1] == ["Confirm your priorities"], week2)
        result = browser.evaluate(WAIT_COUNTERS % 2)
        checks.check("week 2 counters reach their targets", result["ok"], result)
        screenshot(browser, os.path.join(out_dir, "dashboard-week2.png"), 1280)
        click(browser, "#week-btn-1")
        checks.check("switching back shows RECS_W1 again",
                     browser.evaluate("(%s)('#recs-w1') && !(%s)('#recs-w2')" %
                                      (VISIBLE, VISIBLE)))

        # 5. Phone width and print.
        screenshot(browser, os.path.join(out_dir, "dashboard-phone.png"), 390, mobile=True)
        overflow = browser.evaluate(
            "document.documentElement.scrollWidth <= window.innerWidth + 1")
        checks.check("no sideways scrolling at phone width", overflow)
        browser.send("Emulation.clearDeviceMetricsOverride")
        pdf = browser.send("Page.printToPDF", {"printBackground": True, "preferCSSPageSize": True},
                           timeout=60)
        with open(os.path.join(out_dir, "dashboard-print.pdf"), "wb") as f:
            f.write(base64.b64decode(pdf["data"]))
        checks.check("print to PDF works", len(pdf["data"]) > 1000)

        # 6. Nothing went wrong on the way.
        browser.evaluate("1")  # drain pending events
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
        checks.check("no script error or blocked load is logged", not errors, errors)
    except (DevToolsError, OSError, subprocess.SubprocessError, KeyError, TypeError) as e:
        checks.check("browser session", False, "%s: %s" % (type(e).__name__, e))
    finally:
        if browser:
            browser.close()
        shutil.rmtree(work, ignore_errors=True)

    print("  screenshots in " + out_dir)
    print("%d passed, %d failed" % (checks.passed, checks.failed))
    return 0 if checks.failed == 0 and checks.passed > 0 else 1


def main():
    # A timeout's TERM unwinds through run()'s cleanup, so Chromium never outlives the test.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    parser = argparse.ArgumentParser()
    parser.add_argument("--generator", required=True)
    parser.add_argument("--template", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--chromium", default=shutil.which("chromium") or "/usr/bin/chromium")
    parser.add_argument("--timeout", type=float, default=120.0)
    return run(parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
