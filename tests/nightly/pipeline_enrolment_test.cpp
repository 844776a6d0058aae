// The night's first request is the enrolment, and every request after it carries the key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <sstream>

#include "core/clock.h"
#include "core/env.h"
#include "core/text_file.h"
#include "nightly/pipeline.h"
#include "platform/machine_key_store.h"
#include "store/schema.h"
#include "temp_dir.h"
#include "test_http_server.h"

namespace korvel::nightly {
namespace {

using ::korvel::testing::ReceivedRequest;
using ::korvel::testing::Reply;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kSecret = "es_Night4Wq8Zr2Lp6Tx0Vb3Nc7Md1Kf";
const std::string kIssued = "mk_Night1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8S9t";

class PipelineEnrolment : public ::testing::Test {
 protected:
  PipelineEnrolment()
      : home_("korvel-night-enrol"),
        server_([this](const ReceivedRequest& r) { return answer(r); }) {
    for (const char* v :
         {"KORVEL_ENROLMENT_SECRET", "KORVEL_CLIENT_KEY", "KORVEL_VENDOR_URL", "SUPABASE_URL",
          "SUPABASE_ANON_KEY", "KORVEL_DB_PATH", "KORVEL_PIPELINE_ENABLED", "KORVEL_AUDIT_MODE"}) {
      saved_.emplace_back(v, core::get_env(v));
      core::set_env(v, std::nullopt);
    }
    store::create_table(core::path_to_utf8(home_ / "korvel.db"), store::kEventsTable);
  }
  ~PipelineEnrolment() override {
    for (const auto& [name, value] : saved_) core::set_env(name, value);
  }

  Reply answer(const ReceivedRequest& r) {
    if (r.target == "/api/enroll.php") {
      return Reply::json(200, R"({"ok": true, "machine_key": ")" + kIssued + "\"}");
    }
    if (r.target == "/downloads/latest.json") return Reply::json(404, "");
    if (!refused_key_.empty() && r.header("x-korvel-machine-key") == refused_key_) {
      return Reply::json(403, R"({"ok": false, "error": "auth_failed", "message": "x"})");
    }
    if (r.method == "GET") return Reply::json(200, "[]");
    if (r.target.rfind("/rest/v1/", 0) == 0) return Reply::json(201, "");
    return Reply::json(200, "{}");
  }

  void write_config(const std::string& secret_line) {
    const std::string base = server_.url("/");
    core::write_file_atomic(home_ / "config.ini",
                            "[client]\nCLIENT_KEY = acme\n" + secret_line +
                                "[supabase]\nURL = " + base.substr(0, base.size() - 1) +
                                "\nANON_KEY = pk-test\n[vendor]\nBASE_URL = " + base +
                                "\n[runtime]\nMACHINE_ID = PC-01\n");
  }

  // One night; the requests it made.
  std::vector<ReceivedRequest> night() {
    const size_t before = server_.request_count();
    const config::Settings settings = config::Settings::load_from(home_.path());
    auto http = platform::make_http_client();
    out_.str("");
    const PipelineContext ctx{settings, *http, clock_, out_, out_, {}};
    EXPECT_EQ(run_pipeline(ctx), PipelineOutcome::kCompleted) << out_.str();
    auto all = server_.requests();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }

  ::korvel::testing::TempDir home_;
  ::korvel::testing::TestHttpServer server_;
  core::FakeClock clock_{1741003200.0};
  std::ostringstream out_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::string refused_key_;  // set before the server's first request
};

TEST_F(PipelineEnrolment, TheFirstNightEnrolsFirstAndTheNextReusesTheKey) {
  write_config("ENROLMENT_SECRET = " + kSecret + "\n");
  const auto first = night();
  ASSERT_GE(first.size(), 4u);
  EXPECT_EQ(first[0].target, "/api/enroll.php");
  EXPECT_EQ(first[0].header("x-korvel-machine-key"), "");
  bool pushed = false, rest = false;
  for (size_t i = 1; i < first.size(); ++i) {
    SCOPED_TRACE(first[i].method + " " + first[i].target);
    EXPECT_EQ(first[i].header("x-korvel-machine-key"), kIssued);
    EXPECT_EQ(first[i].header("apikey").empty(), first[i].target.rfind("/rest/v1/", 0) != 0);
    pushed = pushed || first[i].target == "/api/sync_push.php";
    rest = rest || first[i].target.rfind("/rest/v1/", 0) == 0;
  }
  EXPECT_TRUE(pushed && rest);
  EXPECT_EQ(first[1].target, "/downloads/latest.json");
  EXPECT_THAT(
      out_.str(),
      HasSubstr("  \u2713 Machine enrolled; its machine key is stored in machine_key.dat.\n"
                "  \u2713 ENROLMENT_SECRET removed from config.ini.\n\n[1/5 Version check]"));
  EXPECT_THAT(out_.str(), Not(HasSubstr(kSecret)));
  EXPECT_THAT(out_.str(), Not(HasSubstr(kIssued)));
  EXPECT_THAT(*core::read_file(home_ / "config.ini"), Not(HasSubstr(kSecret)));
  EXPECT_EQ(platform::read_machine_key(home_.path()).key, kIssued);

  const auto second = night();
  ASSERT_EQ(second.size(), first.size() - 1);
  for (const auto& r : second) {
    EXPECT_NE(r.target, "/api/enroll.php");
    EXPECT_EQ(r.header("x-korvel-machine-key"), kIssued) << r.target;
  }
  EXPECT_THAT(out_.str(), Not(HasSubstr("Machine enrol")));
}

TEST_F(PipelineEnrolment, ARefusedEnrolmentLeavesTheNightAsItWasWithoutAKey) {
  write_config("ENROLMENT_SECRET = " + kSecret + "\n");
  ::korvel::testing::TestHttpServer refusing([](const ReceivedRequest&) {
    return Reply::json(403, R"({"ok": false, "error": "auth_failed", "message": "x"})");
  });
  // The enrolment goes to a service that refuses it; the rest of the night to the usual one.
  core::set_env("KORVEL_VENDOR_URL", refusing.url("/"));
  config::Settings settings = config::Settings::load_from(home_.path());
  auto http = platform::make_http_client();
  const PipelineContext ctx{settings, *http, clock_, out_, out_, {}};
  run_pipeline(ctx);
  EXPECT_EQ(refusing.requests().front().target, "/api/enroll.php");
  for (const auto& r : refusing.requests()) EXPECT_EQ(r.header("x-korvel-machine-key"), "");
  for (const auto& r : server_.requests()) EXPECT_EQ(r.header("x-korvel-machine-key"), "");
  EXPECT_THAT(out_.str(), HasSubstr("  \u26a0 Machine enrolment refused (HTTP 403, auth_failed); "
                                    "requests go without a machine key.\n"));
  EXPECT_THAT(out_.str(), Not(HasSubstr(kSecret)));
  // Kept for the next night's try (the pull rewrote the rest of the file as usual).
  EXPECT_THAT(*core::read_file(home_ / "config.ini"),
              HasSubstr("enrolment_secret = " + kSecret + "\n"));
  EXPECT_FALSE(std::filesystem::exists(home_ / "machine_key.dat"));
}

TEST_F(PipelineEnrolment, AKeyDeletedByARevocationGivesWayToTheSecretGivenAgain) {
  const std::string stale(platform::MACHINE_KEY_MIN, 's');
  platform::write_machine_key(home_.path(), stale);
  refused_key_ = stale;
  write_config("ENROLMENT_SECRET = " + kSecret + "\n");
  const auto requests = night();
  // The manifest says nothing of the key; the pull's first read is refused, the secret enrols
  // the machine, and that read and everything after go with the new key.
  ASSERT_GE(requests.size(), 5u);
  EXPECT_EQ(requests[0].target, "/downloads/latest.json");
  EXPECT_EQ(requests[1].header("x-korvel-machine-key"), stale);
  EXPECT_EQ(requests[2].target, "/api/enroll.php");
  EXPECT_EQ(requests[3].target, requests[1].target);
  bool pushed = false;
  for (size_t i = 3; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].header("x-korvel-machine-key"), kIssued) << requests[i].target;
    EXPECT_NE(requests[i].target, "/api/enroll.php");
    pushed = pushed || requests[i].target == "/api/sync_push.php";
  }
  EXPECT_TRUE(pushed);
  EXPECT_THAT(out_.str(),
              HasSubstr("  \u26a0 The service refused this machine's key; enrolling it again with "
                        "ENROLMENT_SECRET.\n  \u2713 Machine enrolled; its machine key is stored "
                        "in machine_key.dat.\n  \u2713 ENROLMENT_SECRET removed from config.ini."));
  EXPECT_THAT(out_.str(), Not(HasSubstr("HTTP 403")));
  EXPECT_THAT(out_.str(), Not(HasSubstr(kSecret)));
  EXPECT_THAT(*core::read_file(home_ / "config.ini"), Not(HasSubstr(kSecret)));
  EXPECT_EQ(platform::read_machine_key(home_.path()).key, kIssued);
}

TEST_F(PipelineEnrolment, WithNeitherSecretNorKeyTheNightIsUnchanged) {
  write_config("");
  const auto requests = night();
  ASSERT_FALSE(requests.empty());
  for (const auto& r : requests) {
    EXPECT_NE(r.target, "/api/enroll.php");
    EXPECT_EQ(r.header("x-korvel-machine-key"), "") << r.target;
  }
  EXPECT_THAT(out_.str(), Not(HasSubstr("Machine enrol")));
  EXPECT_FALSE(std::filesystem::exists(home_ / "machine_key.dat"));
}

}  // namespace
}  // namespace korvel::nightly
