#include "update/version_check.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/text_file.h"
#include "core/timestamp.h"
#include "temp_dir.h"
#include "test_http_server.h"

namespace korvel::update {
namespace {

namespace fs = std::filesystem;
using korvel::testing::Reply;
using korvel::testing::TestHttpServer;

class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = ::korvel::testing::make_unique_temp_dir("korvel_update");
    fs::remove_all(home_);
    fs::create_directories(home_);
    clock_.set_local({2026, 3, 5, 2, 0, 0, 0});
  }
  void TearDown() override { fs::remove_all(home_); }

  UpdateCheckResult check(TestHttpServer& server, bool force = false) {
    return check_for_updates({*http_, clock_, server.url("/korvel/"), home_}, force);
  }
  fs::path cache() const { return home_ / "version_cache.json"; }

  fs::path home_;
  core::FakeClock clock_;
  std::unique_ptr<platform::HttpClient> http_ = platform::make_http_client();
};

TEST_F(UpdateCheckTest, NewerManifestIsOutdatedAndCachedForADay) {
  TestHttpServer server([](const auto& req) {
    EXPECT_EQ(req.target, "/korvel/downloads/latest.json");
    return Reply::json(200, R"({"latest_version": "3.0.1", "download_url": "https://x/dl",)"
                            R"( "force_update_before": {"date": "2026-04-01"}})");
  });
  const auto first = check(server);
  EXPECT_TRUE(first.outdated);
  EXPECT_FALSE(first.cached);
  EXPECT_EQ(core::dumps(first.to_json()),
            R"({"current": "3.0.0", "latest": "3.0.1", "outdated": true, )"
            R"("download_url": "https://x/dl", "changelog_url": null, )"
            R"("force_update_before": {"date": "2026-04-01"}, "cached": false, "error": null})");
  EXPECT_EQ(core::read_file(cache()),
            "{\n  \"latest_version\": \"3.0.1\",\n  \"download_url\": \"https://x/dl\",\n"
            "  \"force_update_before\": {\n    \"date\": \"2026-04-01\"\n  },\n"
            "  \"_cached_at\": \"2026-03-05T02:00:00+00:00\"\n}");

  clock_.advance(24 * 3600);  // exactly a day old still counts
  const auto second = check(server);
  EXPECT_TRUE(second.cached);
  EXPECT_EQ(second.latest, "3.0.1");
  EXPECT_EQ(server.request_count(), 1u);

  const auto forced = check(server, true);  // a forced check fetches and refreshes the cache
  EXPECT_FALSE(forced.cached);
  EXPECT_EQ(server.request_count(), 2u);
}

TEST_F(UpdateCheckTest, FailuresGiveTheSafeResultAndNoCache) {
  struct Case {
    Reply reply;
    const char* error;
  } cases[] = {
      {Reply::json(500, "{}"), "http_500"},
      {Reply::json(404, "not here"), "http_404"},
      {Reply::json(200, R"({"download_url": "https://x"})"), "manifest_missing_latest_version"},
      {Reply::json(200, R"({"latest_version": ""})"), "manifest_missing_latest_version"},
  };
  for (const auto& c : cases) {
    TestHttpServer server([&](const auto&) { return c.reply; });
    const auto r = check(server);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(*r.error, c.error);
    EXPECT_EQ(r.latest, "3.0.0");
    EXPECT_FALSE(r.outdated);
    EXPECT_TRUE(r.download_url.is_null());
    EXPECT_FALSE(fs::exists(cache())) << c.error;
  }
}

TEST_F(UpdateCheckTest, BodiesThatAreNotAnObjectAreSafeResults) {
  for (const char* body : {"<html>oops</html>", "[1, 2]", "\"3.0.1\""}) {
    TestHttpServer server([&](const auto&) { return Reply::json(200, body); });
    const auto r = check(server);
    ASSERT_TRUE(r.error.has_value()) << body;
    EXPECT_EQ(r.error->rfind("json_parse_error: ", 0), 0u) << *r.error;
    EXPECT_FALSE(r.outdated);
  }
}

TEST_F(UpdateCheckTest, UnreachableServerIsANetworkError) {
  std::string url;
  {
    TestHttpServer gone([](const auto&) { return Reply::json(200, "{}"); });
    url = gone.url("/");
  }
  const auto r = check_for_updates({*http_, clock_, url, home_}, false);
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(r.error->rfind("network_error: ", 0), 0u) << *r.error;
}

TEST_F(UpdateCheckTest, StaleOrBrokenCachesAreIgnored) {
  TestHttpServer server(
      [](const auto&) { return Reply::json(200, R"({"latest_version": "3.0.0"})"); });
  const std::string twenty_five_hours_ago =
      core::format_utc_timestamp(core::utc_from_epoch(clock_.now() - 25 * 3600));
  const std::string fresh = core::format_utc_timestamp(core::utc_from_epoch(clock_.now() - 60));
  const std::string fresh_z = core::format_utc_z(core::utc_from_epoch(clock_.now() - 60));
  const auto stamped = [&](double age) {
    return R"({"latest_version": "9.9.9", "_cached_at": ")" +
           core::format_utc_timestamp(core::utc_from_epoch(clock_.now() - age)) + "\"}";
  };
  struct Case {
    std::string text;
    bool used;
  } cases[] = {
      {R"({"latest_version": "9.9.9", "_cached_at": ")" + twenty_five_hours_ago + "\"}", false},
      {"not json at all", false},
      {R"(["latest_version", "9.9.9"])", false},
      {R"({"latest_version": "9.9.9"})", false},
      {R"({"latest_version": "9.9.9", "_cached_at": "2026-03-05T01:59:00"})", false},  // no offset
      {R"({"latest_version": "9.9.9", "_cached_at": ")" + fresh + "\"}", true},
      {R"({"latest_version": "9.9.9", "_cached_at": ")" + fresh_z + "\"}", true},
      {stamped(24 * 3600), true},       // exactly a day old: still fresh
      {stamped(24 * 3600 + 1), false},  // a second more: stale
      {stamped(0), true},
      // Stamped an hour ahead: the clock was set back since, so its age is unknown.
      {stamped(-3600), false},
  };
  for (const auto& c : cases) {
    core::write_file_atomic(cache(), c.text);
    const size_t before = server.request_count();
    const auto r = check(server);
    EXPECT_EQ(r.cached, c.used) << c.text;
    EXPECT_EQ(r.latest, c.used ? "9.9.9" : "3.0.0") << c.text;
    EXPECT_EQ(server.request_count() - before, c.used ? 0u : 1u) << c.text;
  }
}

}  // namespace
}  // namespace korvel::update
