// Runs the real logger on a scripted desktop (sped-up clock) and reads what it leaves: the
// events rows and the error log.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/text_file.h"
#include "logger_process.h"
#include "store/db.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;

using e2e::finish;
using e2e::Sandbox;
using e2e::start;

std::vector<std::string> rows(const Sandbox& box) {
  std::vector<std::string> out;
  for (const auto& r : store::query(
           box.db(), "SELECT event_type, app_name, window_title, detail FROM events ORDER BY id")) {
    out.push_back(store::value_text(r[0]) + "|" + store::value_text(r[1]) + "|" +
                  store::value_text(r[2]) + "|" + store::value_text(r[3]));
  }
  return out;
}

const char* kDay =
    "{\"t\": 0, \"focus\": {\"title\": \"Summary - Budget.xlsx - Excel\", \"process\": "
    "\"EXCEL.EXE\"}}\n"
    "{\"t\": 0, \"clipboard\": {\"text\": \"before the logger\"}}\n"
    "{\"t\": 10, \"click\": {\"x\": 812, \"y\": 433}}\n"
    "{\"t\": 10.1, \"click\": {\"x\": 1, \"y\": 1}}\n"
    "{\"t\": 11, \"click\": {\"x\": 20, \"y\": 30, \"button\": \"right\"}}\n"
    "{\"t\": 12, \"keys\": 2}\n"
    "{\"t\": 12.5, \"keys\": 1}\n"
    "{\"t\": 13.5, \"keys\": 1}\n"
    "{\"t\": 18, \"focus\": {\"title\": \"Inbox - Mail\", \"process\": \"chrome.exe\"}}\n"
    "{\"t\": 20, \"clipboard\": {\"text\": \"same\"}}\n"
    "{\"t\": 22, \"clipboard\": {\"text\": \"same\"}}\n"
    "{\"t\": 24, \"clipboard\": {\"image\": true}}\n"
    "{\"t\": 25, \"clipboard\": {\"busy\": true}}\n"
    "{\"t\": 27, \"focus\": {\"title\": \"Elevated\", \"process\": null}}\n"
    "{\"t\": 29, \"tray\": \"pause\"}\n"
    "{\"t\": 31, \"click\": {\"x\": 5, \"y\": 5}}\n"
    "{\"t\": 32, \"focus\": {\"title\": \"notes.txt - Notepad\", \"process\": \"notepad.exe\"}}\n"
    "{\"t\": 34, \"tray\": \"resume\"}\n"
    "{\"t\": 36, \"focus\": {\"title\": \"Summary - Budget.xlsx - Excel\", \"process\": "
    "\"EXCEL.EXE\"}}\n"
    "{\"t\": 39, \"tray\": \"quit\"}\n";

TEST(LoggerEndToEnd, CapturesAScriptedDayAndLeavesTheErrorLog) {
  Sandbox box;
  core::write_file_atomic(box.dir / "home" / "config.ini", "[client]\nNAME = Test\n");
  const pid_t pid = start(box, KORVEL_LOGGER_BIN, {}, kDay, 8);
  ASSERT_EQ(finish(pid), 0) << core::read_file(box.dir / "stdout.txt").value_or("");

  auto got = rows(box);
  // The burst's length is measured on a running clock: allow a tenth either way.
  bool burst = false;
  for (auto& r : got) {
    if (r.rfind("keyboard_burst|EXCEL.EXE|Summary - Budget.xlsx - Excel|duration=1.", 0) == 0) {
      const char digit = r[r.size() - 2];
      EXPECT_TRUE(digit >= '4' && digit <= '6') << r;
      r = "keyboard_burst";
      burst = true;
    }
  }
  EXPECT_TRUE(burst);
  EXPECT_EQ(got,
            (std::vector<std::string>{
                "app_focus|EXCEL.EXE|Summary - Budget.xlsx - Excel|",
                "mouse_click|EXCEL.EXE|Summary - Budget.xlsx - Excel|x=812,y=433",
                "mouse_click|EXCEL.EXE|Summary - Budget.xlsx - Excel|x=20,y=30", "keyboard_burst",
                "app_focus|chrome|Inbox - Mail|", "clipboard_copy|chrome|Inbox - Mail|",
                "clipboard_copy|chrome|Inbox - Mail|", "clipboard_copy|chrome|Inbox - Mail|",
                "app_focus|EXCEL.EXE|Summary - Budget.xlsx - Excel|"}));
  auto first = store::query(box.db(), "SELECT timestamp FROM events ORDER BY id LIMIT 1");
  EXPECT_EQ(store::value_text(first[0][0]).rfind("2024-03-04T09:00:0", 0), 0u);

  const std::string log = box.log_text();
  for (const char* line :
       {"2024-03-04 09:00:0", "[INFO] Korvel logger starting...\n",
        "[INFO] Database initialised successfully.\n",
        "[INFO] Deep-dive thread started: excel_deep_dive\n",
        "[INFO] Deep-dive spawn complete: 8/8 threads started.\n",
        "[INFO] Logging started. Right-click the tray icon to pause or quit.\n",
        "[INFO] Logging paused by user.\n", "[INFO] Logging resumed by user.\n",
        "[INFO] Korvel stopped by user via tray.\n", "[INFO] Korvel exited.\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  const std::string out = core::read_file(box.dir / "stdout.txt").value_or("");
  EXPECT_NE(out.find("tray: title → Korvel — logging paused"), std::string::npos) << out;
  EXPECT_NE(out.find("tray: image → owl_black_32.png (32x32)"), std::string::npos) << out;
}

TEST(LoggerEndToEnd, SigtermActsAsQuit) {
  Sandbox box;
  const pid_t pid = start(box, KORVEL_LOGGER_BIN, {}, "", 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (box.log_text().find("Logging started.") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the tray loop takes over
  kill(pid, SIGTERM);
  EXPECT_EQ(finish(pid), 0);
  const std::string log = box.log_text();
  EXPECT_NE(log.find("[INFO] Deep-dive threads skipped: config.ini not found in the data home.\n"),
            std::string::npos);
  EXPECT_NE(log.find("[INFO] Korvel stopped by user via tray.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[INFO] Korvel exited.\n"), std::string::npos);
}

TEST(LoggerEndToEnd, ASettingThatCannotBeReadIsLoggedAndEndsStartUp) {
  Sandbox box;
  core::write_file_atomic(box.dir / "home" / "config.ini", "[paths]\nDB_PATH = 50% x\n");
  EXPECT_EQ(finish(start(box, KORVEL_LOGGER_BIN, {}, "", 1)), 1);
  const std::string log = box.log_text();
  EXPECT_NE(log.find("[ERROR] Failed to load settings | "), std::string::npos) << log;
  EXPECT_NE(log.find("'%' must be followed by '%' or '(', found: '% x'"), std::string::npos) << log;
  EXPECT_EQ(log.find("Logging started."), std::string::npos) << log;
}

TEST(LoggerEndToEnd, AMalformedScriptStopsWithTheLineNamed) {
  Sandbox box;
  const pid_t pid = start(
      box, KORVEL_LOGGER_BIN, {},
      "{\"t\": 0, \"keys\": 1}\n\n{\"t\": 1, \"focus\": {\"title\": \"a\", \"exe\": 1}}\n", 1);
  EXPECT_EQ(finish(pid), 2);
  const std::string out = core::read_file(box.dir / "stdout.txt").value_or("");
  EXPECT_NE(out.find("day.jsonl line 3: unknown key \"exe\" in \"focus\""), std::string::npos)
      << out;
}

TEST(DeepDiveEndToEnd, StandAloneEntryChecksItsModule) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* text;
  } cases[] = {
      {{}, 2, "usage: korvel-deepdive <module>"},
      {{"notepad"}, 2, "unknown module \"notepad\""},
      {{"excel", "word"}, 2, "usage: korvel-deepdive <module>"},
  };
  for (const auto& c : cases) {
    Sandbox box;
    EXPECT_EQ(finish(start(box, KORVEL_DEEPDIVE_BIN, c.args, "", 1)), c.status);
    const std::string out = core::read_file(box.dir / "stdout.txt").value_or("");
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
  }
}

// The time service corrects the PC while the logger runs: the wall clock goes back an hour
// 20 s in and forward a day 40 s in. Rows carry the corrected time; every dwell, burst and
// session length stays what the person did; no poller stalls and no row is lost.
TEST(LoggerEndToEnd, WallClockStepsBendNoDurationAndLoseNoRow) {
  Sandbox box;
  core::write_file_atomic(box.dir / "home" / "config.ini", "[client]\nNAME = Test\n");
  const std::string sheets[] = {
      R"({"title": "Summary - Budget.xlsx - Excel", "process": "EXCEL.EXE"})",
      R"({"title": "Data - Budget.xlsx - Excel", "process": "EXCEL.EXE"})"};
  std::vector<std::pair<double, std::string>> lines;  // put in time order below
  int clicks = 0;
  int bursts = 0;
  for (int t = 0; t < 60; t += 4) {
    lines.emplace_back(t, std::string(R"("focus": )") + sheets[(t / 4) % 2]);
    lines.emplace_back(t + 3, R"("click": {"x": 1, "y": 2})");
    ++clicks;
    if (t % 8 == 0) {
      for (double k : {1.0, 1.5, 2.0, 2.5}) lines.emplace_back(t + k, R"("keys": 1)");
      ++bursts;
    }
  }
  lines.emplace_back(62, R"("focus": {"title": "Inbox - Mail", "process": "chrome.exe"})");
  lines.emplace_back(66, R"("tray": "quit")");
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string script;
  for (const auto& [t, body] : lines)
    script += "{\"t\": " + std::to_string(t) + ", " + body + "}\n";

  const pid_t pid = start(box, KORVEL_LOGGER_BIN, {}, script, 4, "stdout.txt",
                          {"KORVEL_CLOCK_STEPS=20:-3600,40:86400"});
  ASSERT_EQ(finish(pid), 0) << box.stdout_text();

  const auto count = [&](const std::string& sql) {
    return std::get<std::int64_t>(store::query(box.db(), sql)[0][0]);
  };
  EXPECT_EQ(count("SELECT COUNT(*) FROM events WHERE event_type = 'mouse_click'"), clicks);
  EXPECT_EQ(count("SELECT COUNT(*) FROM events WHERE event_type = 'keyboard_burst'"), bursts);
  // Each burst lasts 1.5 s. It is measured on a running clock four times real speed, where a
  // loaded machine's late wake-up of a few tens of milliseconds is a tenth or two; a bent
  // duration would be an hour or a day off.
  EXPECT_EQ(count("SELECT COUNT(*) FROM events WHERE event_type = 'keyboard_burst' AND "
                  "detail NOT GLOB 'duration=1.[0-9]s'"),
            0);
  // Sheets alternate every 4 s (the last one is left for the browser after 6 s): every dwell
  // is about that long, never negative or a day.
  EXPECT_GE(count("SELECT COUNT(*) FROM excel_events WHERE event_type = 'sheet_dwell'"), 13);
  EXPECT_EQ(count("SELECT COUNT(*) FROM excel_events WHERE event_type = 'sheet_dwell' AND "
                  "(json_extract(detail, '$.dwell_seconds') < 3.0 OR "
                  "json_extract(detail, '$.dwell_seconds') > 6.5)"),
            0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM excel_events WHERE event_type = 'excel_session_end' AND "
                  "json_extract(detail, '$.duration_seconds') BETWEEN 58 AND 66"),
            1);
  // Rows carry the corrected wall time: an hour back, then a day on.
  EXPECT_GT(count("SELECT COUNT(*) FROM events WHERE timestamp LIKE '2024-03-04T08:00:%'"), 0);
  EXPECT_GT(count("SELECT COUNT(*) FROM events WHERE timestamp LIKE '2024-03-05T08:00:%'"), 0);
  // The last change, after both steps, was seen.
  EXPECT_EQ(store::value_text(store::query(box.db(),
                                           "SELECT app_name FROM events WHERE event_type = "
                                           "'app_focus' ORDER BY id DESC LIMIT 1")[0][0]),
            "chrome");
}

}  // namespace
}  // namespace korvel
