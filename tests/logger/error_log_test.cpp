#include <gtest/gtest.h>

#include <stdexcept>

#include "core/env.h"
#include "test_support.h"

namespace korvel::logger {
namespace {

using testing::Harness;

TEST(ErrorLog, RecordsCarryLocalTimeLevelAndMessage) {
  Harness h;
  h.clock.advance(5.75);
  h.log.info("Korvel logger starting...");
  h.log.warning("reauth: start API call failed: timeout");
  h.log.error("Failed to log event: app_focus");
  h.log.debug("not kept");
  EXPECT_EQ(h.log_text(),
            "2024-03-04 09:00:05 [INFO] Korvel logger starting...\n"
            "2024-03-04 09:00:05 [WARNING] reauth: start API call failed: timeout\n"
            "2024-03-04 09:00:05 [ERROR] Failed to log event: app_focus\n");
  EXPECT_EQ(h.console_lines(),
            (std::vector<std::string>{"Korvel logger starting...",
                                      "WARNING: reauth: start API call failed: timeout",
                                      "ERROR: Failed to log event: app_focus"}));
}

TEST(ErrorLog, FailureAddsItsTextAndDetailLines) {
  Harness h;
  try {
    throw std::runtime_error("database is locked");
  } catch (const std::exception& e) {
    h.log.error("Failed to log event: mouse_click", e);
  }
  const std::string text = h.log_text();
  EXPECT_EQ(text.rfind("2024-03-04 09:00:00 [ERROR] Failed to log event: mouse_click | database "
                       "is locked\n  type: std::runtime_error\n  message: database is locked\n"
                       "  caught at: ",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("error_log_test.cpp:"), std::string::npos);
  EXPECT_EQ(h.console_lines(), std::vector<std::string>{"ERROR: Failed to log event: mouse_click"});
}

TEST(ErrorLog, LivesUnderAppdataOrTheHomeDirectoryAndIgnoresTheDataHome) {
  const auto saved_appdata = core::get_env("APPDATA");
  const auto saved_home = core::get_env("HOME");
  const auto saved_profile = core::get_env("USERPROFILE");
  const auto saved_korvel = core::get_env("KORVEL_HOME");
  core::set_env("KORVEL_HOME", "/somewhere/else");
  core::set_env("APPDATA", "/data/roaming");
  EXPECT_EQ(error_log_path(),
            std::filesystem::path("/data/roaming") / "Korvel" / "korvel_errors.log");
  core::set_env("APPDATA", std::nullopt);
  core::set_env("USERPROFILE", std::nullopt);
  core::set_env("HOME", "/home/ann");
  EXPECT_EQ(error_log_path(), std::filesystem::path("/home/ann") / "Korvel" / "korvel_errors.log");
  core::set_env("APPDATA", saved_appdata);
  core::set_env("HOME", saved_home);
  core::set_env("USERPROFILE", saved_profile);
  core::set_env("KORVEL_HOME", saved_korvel);
}

TEST(ErrorLog, CreatesMissingFoldersAndAppends) {
  testing::TempDir dir;
  core::FakeClock clock(testing::kStart);
  const auto file = dir.path() / "a" / "b" / "Korvel" / "korvel_errors.log";
  {
    ErrorLog log(file, clock);
    log.write(Level::info, "one");
  }
  ErrorLog again(file, clock);
  again.write(Level::error, "two");
  EXPECT_EQ(core::read_file(file).value_or(""),
            "2024-03-04 08:00:00 [INFO] one\n2024-03-04 08:00:00 [ERROR] two\n");
}

TEST(ErrorLog, AFolderThatCannotBeCreatedStopsStartUp) {
  testing::TempDir dir;
  core::FakeClock clock;
  core::write_file_atomic(dir.path() / "blocker", "a file where the folder should be");
  EXPECT_THROW(ErrorLog(dir.path() / "blocker" / "Korvel" / "korvel_errors.log", clock),
               std::runtime_error);
}

}  // namespace
}  // namespace korvel::logger
