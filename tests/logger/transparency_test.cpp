#include "logger/transparency.h"

#include <gmock/gmock.h>

#include "test_support.h"

namespace korvel::logger {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kNoticeLine =
    std::string("tray: notification → ") + NOTICE_TITLE + ": " + NOTICE_MESSAGE;

struct Harness : testing::Harness {
  CaptureState state;
  deepdive::DeepDiveThreads threads;
  core::StopEvent stop;
  fs::path home = dir.path() / "home";
  LoggerOptions options;
  std::unique_ptr<Tray> tray;

  Harness() {
    TransparencySetup setup;
    setup.home = home;
    setup.sources = [this] {
      transparency::PageSources s;
      s.home = home;
      s.db_path = db;
      s.auth_state = dir.path() / "Korvel" / "auth_state.json";
      s.sync.home = home;
      s.sync.db_path = db;
      s.sync.client_key = "acme";
      s.sync.machine_id = "PC-01";
      s.sync.vendor_base_url = "https://vendor.example/";
      return s;
    };
    // The page is built on the choosing thread, so the test sees it at once.
    setup.spawn = [](const std::string&, std::function<void()> body) { body(); };
    use_transparency(options, desktop, log, setup);
    tray = std::make_unique<Tray>(desktop, state, log, threads, stop, dir.path(), RefreshMenuItem{},
                                  options.what_is_recorded);
    tray->create();
  }

  size_t notices() {
    size_t n = 0;
    for (const auto& line : desktop.tray_lines()) n += line == kNoticeLine;
    return n;
  }
};

TEST(FirstRunNotice, ShowsOnceAndIsRememberedInTheDataHome) {
  Harness h;
  EXPECT_TRUE(show_first_run_notice(*h.tray, h.home, h.clock, h.log));
  EXPECT_EQ(h.notices(), 1u);
  const std::string record = core::read_file(h.home / NOTICE_STATE_FILE).value_or("");
  EXPECT_THAT(record, HasSubstr("\"shown_at\": \"2024-03-04T09:00:00\""));
  EXPECT_THAT(h.log_text(), HasSubstr("2024-03-04 09:00:00 [INFO] First-run notice shown: "
                                      "\"Korvel records how you work\".\n"));

  h.clock.advance(3600);  // a later start of the logger
  EXPECT_FALSE(show_first_run_notice(*h.tray, h.home, h.clock, h.log));
  EXPECT_EQ(h.notices(), 1u);
  EXPECT_EQ(core::read_file(h.home / NOTICE_STATE_FILE).value_or(""), record);
  // Short enough for a Windows balloon (title 63, text 255 UTF-16 units).
  EXPECT_LE(std::string(NOTICE_TITLE).size(), 63u);
  EXPECT_LE(std::string(NOTICE_MESSAGE).size(), 255u);
}

TEST(FirstRunNotice, ADamagedOrUnwritableRecordMeansTellingAgain) {
  {
    Harness h;
    fs::create_directories(h.home);
    core::write_file_atomic(h.home / NOTICE_STATE_FILE, "{not json");
    EXPECT_TRUE(show_first_run_notice(*h.tray, h.home, h.clock, h.log));
    EXPECT_FALSE(show_first_run_notice(*h.tray, h.home, h.clock, h.log));
    EXPECT_EQ(h.notices(), 1u);
  }
  {
    Harness h;
    core::write_file_atomic(h.home, "a file where the data home should be");
    EXPECT_TRUE(show_first_run_notice(*h.tray, h.home, h.clock, h.log));
    EXPECT_TRUE(show_first_run_notice(*h.tray, h.home, h.clock, h.log));
    EXPECT_EQ(h.notices(), 2u);
    EXPECT_THAT(h.log_text(), HasSubstr("[WARNING] Could not record the first-run notice; it "
                                        "shows again at the next start: "));
  }
}

TEST(WhatIsRecorded, MenuItemWritesThePageAndOpensIt) {
  Harness h;
  h.desktop.set_focus("<i>Budget</i> - Excel", "EXCEL.EXE");
  store::execute(h.db,
                 "INSERT INTO events (timestamp, event_type, app_name, window_title) VALUES "
                 "('2024-03-04T08:59:00', 'app_focus', 'EXCEL.EXE', '<i>Budget</i> - Excel')");
  auto* icon = h.desktop.tray();
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->visible_labels(),
            (std::vector<std::string>{"Pause logging", "What is recorded…", "Quit Korvel"}));
  icon->select("what");
  const fs::path page = h.home / transparency::PAGE_FILE;
  EXPECT_EQ(h.desktop.opened_pages(), std::vector<fs::path>{page});
  const std::string html = core::read_file(page).value_or("");
  EXPECT_THAT(html, HasSubstr("&lt;i&gt;Budget&lt;/i&gt; - Excel"));
  EXPECT_THAT(html, Not(HasSubstr("<i>")));
  EXPECT_THAT(h.log_text(),
              HasSubstr("[INFO] What is recorded page written: " + core::path_to_utf8(page)));
  EXPECT_TRUE(h.state.is_logging);  // the item changes nothing else
}

TEST(WhatIsRecorded, APageThatCannotBeWrittenIsLoggedAndNothingOpens) {
  Harness h;
  core::write_file_atomic(h.home, "a file where the data home should be");
  h.desktop.tray()->select("what");
  EXPECT_TRUE(h.desktop.opened_pages().empty());
  EXPECT_THAT(h.log_text(), HasSubstr("[ERROR] Could not write the What is recorded page"));
}

TEST(WhatIsRecorded, ThePageNamesAStoppedModuleUntilItRunsAgain) {
  Harness h;
  const fs::path page = h.home / transparency::PAGE_FILE;
  h.options.module_health->set_stopped({"excel_deep_dive", core::WallTime{testing::kStart + 10}});
  h.desktop.tray()->select("what");
  std::string html = core::read_file(page).value_or("");
  EXPECT_THAT(html, HasSubstr("<li data-module=\"excel_deep_dive\"><span class=\"status "
                              "warn\">Excel</span> stopped — restarts at <span "
                              "class=\"when\">09:00:10</span></li>"));

  h.options.module_health->set_running("excel_deep_dive");
  h.desktop.tray()->select("what");
  html = core::read_file(page).value_or("");
  EXPECT_THAT(html, HasSubstr("What Korvel records on this PC"));
  EXPECT_THAT(html, Not(HasSubstr("stopped-captures")));
}

TEST(WhatIsRecorded, WithoutTheActionTheMenuKeepsItsTwoItems) {
  testing::Harness h;
  CaptureState state;
  deepdive::DeepDiveThreads threads;
  core::StopEvent stop;
  Tray tray(h.desktop, state, h.log, threads, stop, h.dir.path());
  tray.create();
  EXPECT_EQ(h.desktop.tray()->visible_labels(),
            (std::vector<std::string>{"Pause logging", "Quit Korvel"}));
}

}  // namespace
}  // namespace korvel::logger
