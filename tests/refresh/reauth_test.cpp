#include "refresh/reauth.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/env.h"
#include "core/text_file.h"
#include "temp_dir.h"

namespace korvel::refresh {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// 2025-03-03T09:00:00Z
constexpr double kStart = 1740992400.0;

class ReauthTest : public ::testing::Test {
 protected:
  ReauthTest()
      : dir_(::korvel::testing::make_unique_temp_dir("korvel-reauth")),
        clock_(kStart),
        file_(dir_ / "Korvel" / "auth_state.json", clock_,
              [this](LogLevel level, const std::string& line) {
                log_.push_back({level, line});
              }) {}
  ~ReauthTest() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string text() const { return core::read_file(file_.path()).value_or("<none>"); }
  void put(const std::string& content) {
    fs::create_directories(file_.path().parent_path());
    std::ofstream(file_.path(), std::ios::binary) << content;
  }
  std::vector<std::string> lines(LogLevel level) const {
    std::vector<std::string> out;
    for (const auto& [l, line] : log_) {
      if (l == level) out.push_back(line);
    }
    return out;
  }

  fs::path dir_;
  core::FakeClock clock_;
  std::vector<std::pair<LogLevel, std::string>> log_;
  AuthStateFile file_;
};

TEST_F(ReauthTest, NoFileMeansNoProblemAndNothingIsCreated) {
  EXPECT_FALSE(file_.needs_reauth_prompt());
  EXPECT_TRUE(file_.check_state().empty());
  file_.snooze();
  file_.clear_auth_state();
  EXPECT_FALSE(fs::exists(file_.path()));
  EXPECT_TRUE(log_.empty());
}

TEST_F(ReauthTest, FirstRejectionWritesTheSixMembersExactly) {
  file_.record_auth_failure("acme", "PC-\u00e9-01");
  EXPECT_EQ(text(),
            "{\n"
            "  \"needs_reauth\": true,\n"
            "  \"first_seen_at\": \"2025-03-03T09:00:00Z\",\n"
            "  \"last_seen_at\": \"2025-03-03T09:00:00Z\",\n"
            "  \"client_key\": \"acme\",\n"
            "  \"machine_id\": \"PC-\\u00e9-01\",\n"
            "  \"snooze_until\": null\n"
            "}");
  EXPECT_FALSE(fs::exists(dir_ / "Korvel" / "auth_state.json.tmp"));
  EXPECT_THAT(lines(LogLevel::info),
              ::testing::ElementsAre("reauth: auth failure recorded for machine_id=PC-\u00e9-01"));
  EXPECT_TRUE(file_.needs_reauth_prompt());
}

TEST_F(ReauthTest, SnoozeSurvivesFurtherRejectionsUntilItsTime) {
  file_.record_auth_failure("acme", "PC-1");
  // A member some other writer added keeps its place.
  core::Json state = file_.check_state();
  state["note"] = "kept";
  put(core::dumps_indented(state));

  clock_.advance(10);
  file_.snooze();
  EXPECT_FALSE(file_.needs_reauth_prompt());
  EXPECT_THAT(lines(LogLevel::info).back(), "reauth: snoozed until 2025-03-04T09:00:10Z");

  clock_.advance(3600);
  file_.record_auth_failure("acme-2", "PC-2");
  const core::Json after = file_.check_state();
  EXPECT_EQ(core::dumps(after),
            "{\"needs_reauth\": true, \"first_seen_at\": \"2025-03-03T09:00:00Z\", "
            "\"last_seen_at\": \"2025-03-03T10:00:10Z\", \"client_key\": \"acme-2\", "
            "\"machine_id\": \"PC-2\", \"snooze_until\": \"2025-03-04T09:00:10Z\", "
            "\"note\": \"kept\"}");
  EXPECT_FALSE(file_.needs_reauth_prompt());

  clock_.set(kStart + 10 + 24 * 3600 - 0.5);
  EXPECT_FALSE(file_.needs_reauth_prompt());
  clock_.set(kStart + 10 + 24 * 3600);  // exactly the snooze time
  EXPECT_TRUE(file_.needs_reauth_prompt());
}

TEST_F(ReauthTest, SnoozeValuesThatAreNotExactTimesNeverSuppressThePrompt) {
  const std::vector<std::string> values = {
      R"("later")",
      R"("2025-03-05T09:00:00.5Z")",
      R"("2025-03-05T09:00:00+00:00")",
      R"("2025-03-05 09:00:00Z")",
      R"("2025-02-30T09:00:00Z")",
      R"("")",
      "null",
      "12345",
  };
  for (const auto& v : values) {
    SCOPED_TRACE(v);
    put(R"({"needs_reauth": true, "snooze_until": )" + v + "}");
    EXPECT_TRUE(file_.needs_reauth_prompt());
  }
  put(R"({"needs_reauth": true, "snooze_until": "2025-03-05T09:00:00Z"})");
  EXPECT_FALSE(file_.needs_reauth_prompt());
  EXPECT_TRUE(log_.empty());
}

TEST_F(ReauthTest, UnusableFilesReadAsEmptyWithAWarningAndAreReplacedOnRejection) {
  const std::vector<std::string> contents = {"{\"needs_reauth\": tru",
                                             "\xff\xfe{\"needs_reauth\": true}", "[1, 2]", "",
                                             "\"needs_reauth\""};
  for (const auto& content : contents) {
    SCOPED_TRACE(content);
    log_.clear();
    put(content);
    EXPECT_TRUE(file_.check_state().empty());
    EXPECT_FALSE(file_.needs_reauth_prompt());
    ASSERT_FALSE(lines(LogLevel::warning).empty());
    EXPECT_THAT(lines(LogLevel::warning)[0], HasSubstr("reauth: could not read auth_state.json: "));

    file_.record_auth_failure("acme", "PC-1");
    const core::Json state = file_.check_state();
    EXPECT_EQ(state.size(), 6u);
    EXPECT_EQ(state["first_seen_at"], "2025-03-03T09:00:00Z");
  }
}

TEST_F(ReauthTest, AStateThatDoesNotNeedReauthCountsAsNoProblem) {
  put(R"({"needs_reauth": false, "first_seen_at": "2020-01-01T00:00:00Z", "extra": 1})");
  EXPECT_FALSE(file_.needs_reauth_prompt());
  file_.snooze();
  EXPECT_EQ(file_.check_state()["snooze_until"], nullptr);
  file_.record_auth_failure("acme", "PC-1");
  const core::Json state = file_.check_state();
  EXPECT_EQ(state.size(), 6u);
  EXPECT_EQ(state["first_seen_at"], "2025-03-03T09:00:00Z");
  EXPECT_FALSE(state.contains("extra"));
}

TEST_F(ReauthTest, FailedWritesKeepTheOldFileAndReportNoSuccess) {
  file_.record_auth_failure("acme", "PC-1");
  const std::string before = text();
  // A directory where the temporary file must go makes every write fail.
  fs::create_directories(dir_ / "Korvel" / "auth_state.json.tmp" / "x");
  log_.clear();
  clock_.advance(60);
  file_.record_auth_failure("acme", "PC-2");
  file_.snooze();
  EXPECT_EQ(text(), before);
  EXPECT_TRUE(lines(LogLevel::info).empty());
  ASSERT_EQ(lines(LogLevel::warning).size(), 2u);
  EXPECT_THAT(lines(LogLevel::warning)[0], HasSubstr("reauth: could not write auth_state.json: "));
}

TEST_F(ReauthTest, ClearDeletesTheFileButNotTheTemporaryOne) {
  file_.record_auth_failure("acme", "PC-1");
  put("{}");
  std::ofstream(dir_ / "Korvel" / "auth_state.json.tmp") << "partial";
  log_.clear();
  file_.clear_auth_state();
  EXPECT_FALSE(fs::exists(file_.path()));
  EXPECT_TRUE(fs::exists(dir_ / "Korvel" / "auth_state.json.tmp"));
  EXPECT_THAT(lines(LogLevel::info),
              ::testing::ElementsAre("reauth: auth state cleared after successful sync"));

  // Something that cannot be unlinked stays, with the warning.
  fs::create_directories(file_.path() / "inside");
  log_.clear();
  file_.clear_auth_state();
  EXPECT_TRUE(fs::exists(file_.path()));
  ASSERT_EQ(lines(LogLevel::warning).size(), 1u);
  EXPECT_THAT(lines(LogLevel::warning)[0], HasSubstr("reauth: could not unlink auth_state.json: "));
}

TEST_F(ReauthTest, ProcessFileFollowsAppdataAndNotTheDataHome) {
  const auto old_appdata = core::get_env("APPDATA");
  const auto old_home = core::get_env("KORVEL_HOME");
  core::set_env("APPDATA", core::path_to_utf8(dir_ / "roaming"));
  core::set_env("KORVEL_HOME", core::path_to_utf8(dir_ / "elsewhere"));
  std::vector<std::string> seen;
  set_log_sink([&](LogLevel, const std::string& line) { seen.push_back(line); });

  EXPECT_EQ(auth_state_path(), dir_ / "roaming" / "Korvel" / "auth_state.json");
  record_auth_failure("acme", "PC-1");
  EXPECT_TRUE(fs::exists(dir_ / "roaming" / "Korvel" / "auth_state.json"));
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
  EXPECT_TRUE(needs_reauth_prompt());
  EXPECT_EQ(check_state()["machine_id"], "PC-1");
  snooze();
  EXPECT_FALSE(needs_reauth_prompt());
  clear_auth_state();
  EXPECT_FALSE(fs::exists(dir_ / "roaming" / "Korvel" / "auth_state.json"));
  EXPECT_EQ(seen.size(), 3u);

  core::set_env("APPDATA", std::nullopt);
  EXPECT_EQ(auth_state_path(), fs::current_path() / "Korvel" / "auth_state.json");

  set_log_sink(nullptr);
  core::set_env("APPDATA", old_appdata);
  core::set_env("KORVEL_HOME", old_home);
}

TEST(ParseUtcZTest, AcceptsOnlyTheExactForm) {
  EXPECT_EQ(parse_utc_z("2025-03-03T09:00:00Z"), kStart);
  EXPECT_EQ(parse_utc_z("2024-02-29T23:59:59Z"), 1709251199.0);
  for (const char* bad : {"2025-03-03T09:00:00", "2025-03-03T09:00:00z", "2025-3-03T09:00:00Z",
                          "2025-03-03T24:00:00Z", "2025-13-03T09:00:00Z", "2023-02-29T09:00:00Z",
                          "2025-03-03T09:00:60Z", "x025-03-03T09:00:00Z", ""}) {
    EXPECT_FALSE(parse_utc_z(bad)) << bad;
  }
}

}  // namespace
}  // namespace korvel::refresh
