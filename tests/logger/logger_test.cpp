#include "logger/logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "test_support.h"

namespace korvel::logger {
namespace {

// Real time here: the pollers run freely and the tests never wait on a threshold.
struct LoggerRun {
  testing::TempDir dir;
  core::SystemClock clock;
  platform::fake::FakeDesktop desktop{clock};
  std::string db = core::path_to_utf8(dir.path() / "korvel.db");
  ErrorLog file{dir.path() / "Korvel" / "korvel_errors.log", clock};
  Log log{&file, [](std::string_view) {}};
  LoggerOptions options;

  LoggerRun() {
    options.db_path = db;
    options.config_ini = dir.path() / "config.ini";
    options.images_dir = dir.path() / "assets";
  }

  // The error log's messages without their date and time.
  std::vector<std::string> records() {
    std::vector<std::string> out;
    std::string text = core::read_file(file.path()).value_or("");
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      std::string line = text.substr(pos, end - pos);
      if (line.size() > 20 && line[4] == '-') out.push_back(line.substr(20));
      pos = end + 1;
    }
    return out;
  }
};

TEST(Logger, StartsInOrderAndSkipsDeepDiveWithoutConfigIni) {
  LoggerRun r;
  int mouse_hooks = -1;
  int key_hooks = -1;
  r.desktop.set_focus("Budget.xlsx - Excel", "EXCEL.EXE");
  r.options.on_tray_created = [&](LoggerRuntime& rt) {
    mouse_hooks = r.desktop.mouse_hooks();
    key_hooks = r.desktop.keyboard_hooks();
    r.desktop.click(4, 2);
    r.desktop.tray()->command("quit");
  };
  EXPECT_EQ(run_logger(r.desktop, r.log, r.options), LoggerEnd::kQuit);
  EXPECT_EQ(mouse_hooks, 1);
  EXPECT_EQ(key_hooks, 1);
  EXPECT_EQ(r.records(),
            (std::vector<std::string>{
                "[INFO] Korvel logger starting...", "[INFO] Database initialised successfully.",
                "[INFO] Deep-dive threads skipped: config.ini not found in the data home.",
                "[INFO] Logging started. Right-click the tray icon to pause or quit.",
                "[INFO] Korvel stopped by user via tray.", "[INFO] Korvel exited."}));
  auto rows =
      store::query(r.db, "SELECT event_type, detail FROM events WHERE event_type = 'mouse_click'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(store::value_text(rows[0][1]), "x=4,y=2");
}

TEST(Logger, AModuleThatFailsToLoadLeavesSevenOfEight) {
  LoggerRun r;
  core::write_file_atomic(r.options.config_ini, "[client]\nNAME = x\n");
  std::vector<deepdive::ModuleEntry> modules;
  for (auto name : deepdive::MODULE_START_ORDER) {
    if (name == "word_deep_dive") continue;
    modules.push_back({std::string(name),
                       [](deepdive::ModuleContext&, core::StopEvent& stop) {
                         stop.wait_real(60);
                         return core::StepStatus::ok();
                       },
                       {}});
  }
  r.options.loader = [&modules](std::string_view name) -> const deepdive::ModuleEntry& {
    for (const auto& m : modules) {
      if (m.name == name) return m;
    }
    throw std::runtime_error("module " + std::string(name) + " is not part of this build");
  };
  std::vector<std::string> names;
  r.options.refresh_poll = [](LoggerRuntime&) {};
  r.options.on_tray_created = [&](LoggerRuntime& rt) {
    names = rt.deep_dive_threads().names();
    r.desktop.tray()->command("quit");
  };
  run_logger(r.desktop, r.log, r.options);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "deep-dive-excel_deep_dive", "deep-dive-outlook_deep_dive",
                       "deep-dive-teams_deep_dive", "deep-dive-powerpoint_deep_dive",
                       "deep-dive-sap_deep_dive", "deep-dive-quickbooks_xero_deep_dive",
                       "deep-dive-zoom_deep_dive"}));
  const auto records = r.records();
  const std::vector<std::string> expected_middle = {
      "[INFO] Deep-dive thread started: excel_deep_dive",
      "[INFO] Deep-dive thread started: outlook_deep_dive",
      "[INFO] Deep-dive thread started: teams_deep_dive",
      "[ERROR] Deep-dive thread failed to start (word_deep_dive): module word_deep_dive is not "
      "part of this build",
      "[INFO] Deep-dive thread started: powerpoint_deep_dive",
      "[INFO] Deep-dive thread started: sap_deep_dive",
      "[INFO] Deep-dive thread started: quickbooks_xero_deep_dive",
      "[INFO] Deep-dive thread started: zoom_deep_dive",
      "[INFO] Deep-dive spawn complete: 7/8 threads started.",
      "[INFO] Reauth state poll thread started (60s interval).",
      "[INFO] Logging started. Right-click the tray icon to pause or quit."};
  ASSERT_GE(records.size(), 2 + expected_middle.size());
  EXPECT_EQ(
      std::vector<std::string>(records.begin() + 2, records.begin() + 2 + expected_middle.size()),
      expected_middle);
  EXPECT_EQ(records.back(), "[INFO] Korvel exited.");
}

TEST(Logger, WhatADeepDiveModuleReportsGoesToTheErrorLog) {
  LoggerRun r;
  core::write_file_atomic(r.options.config_ini, "[client]\nNAME = x\n");
  const deepdive::ModuleEntry reporting{
      "excel_deep_dive",
      [](deepdive::ModuleContext& ctx, core::StopEvent& stop) {
        ctx.report(deepdive::LogLevel::kError, "Excel deep-dive: no hook");
        ctx.report(deepdive::LogLevel::kInfo, "Excel deep-dive: hook back");
        stop.wait_real(60);
        return core::StepStatus::ok();
      },
      {}};
  r.options.loader = [&](std::string_view name) -> const deepdive::ModuleEntry& {
    if (name == reporting.name) return reporting;
    throw std::runtime_error("not part of this test");
  };
  r.options.on_tray_created = [&](LoggerRuntime&) { r.desktop.tray()->command("quit"); };
  run_logger(r.desktop, r.log, r.options);
  const auto records = r.records();
  const auto at = std::find(records.begin(), records.end(), "[ERROR] Excel deep-dive: no hook");
  ASSERT_NE(at, records.end());
  EXPECT_NE(std::find(at, records.end(), "[INFO] Excel deep-dive: hook back"), records.end());
}

TEST(Logger, AModuleThatFailsIsLoggedShownStoppedAndQuitEndsItsWait) {
  LoggerRun r;
  core::write_file_atomic(r.options.config_ini, "[client]\nNAME = x\n");
  core::StopEvent failed;
  r.log = Log(&r.file, [&failed](std::string_view line) {
    if (line.find("Deep-dive thread stopped") != std::string_view::npos) failed.set();
  });
  std::atomic<int> runs{0};
  const deepdive::ModuleEntry failing{"excel_deep_dive",
                                      [&runs](deepdive::ModuleContext&, core::StopEvent&) {
                                        ++runs;
                                        return core::StepStatus::failed("sheet reader failed");
                                      },
                                      {}};
  r.options.loader = [&](std::string_view name) -> const deepdive::ModuleEntry& {
    if (name == failing.name) return failing;
    throw std::runtime_error("not part of this test");
  };
  std::vector<std::string> labels;
  r.options.on_tray_created = [&](LoggerRuntime&) {
    failed.wait_real(30);
    labels = r.desktop.tray()->visible_labels();
    r.desktop.tray()->command("quit");
  };
  run_logger(r.desktop, r.log, r.options);
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[1].rfind("Excel capture stopped — restarts at ", 0), 0u) << labels[1];
  const auto records = r.records();
  EXPECT_EQ(std::count(records.begin(), records.end(),
                       "[ERROR] Deep-dive thread stopped (excel_deep_dive): sheet reader failed; "
                       "restarting in 10 s."),
            1);
  EXPECT_EQ(runs, 1);
}

TEST(Logger, ADatabaseThatCannotBeCreatedStopsStartUp) {
  LoggerRun r;
  r.options.db_path = core::path_to_utf8(r.dir.path() / "missing" / "korvel.db");
  EXPECT_THROW(run_logger(r.desktop, r.log, r.options), std::exception);
  const auto records = r.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].rfind("[ERROR] Failed to initialise database | ", 0), 0u);
}

}  // namespace
}  // namespace korvel::logger
