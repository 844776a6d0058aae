#include "sync/enrolment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "core/json_text.h"
#include "core/text_file.h"
#include "platform/machine_key_store.h"
#include "temp_dir.h"
#include "test_http_server.h"

namespace korvel::sync {
namespace {

using ::korvel::testing::ReceivedRequest;
using ::korvel::testing::Reply;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kSecret = "es_7Hq2Lw9Zp4Tx1Vb6Nc3Md8Kf5Rg0Yj";
const std::string kIssued = "mk_A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8S9t0U1v2";
const std::string kConfig =
    "[client]\n"
    "NAME = Ada Park\n"
    "CLIENT_KEY = acme\n"
    "ENROLMENT_SECRET = " +
    kSecret +
    "\n"
    "TOOLS_USED = Excel, 100%% SAP\n"
    "[vendor]\n"
    "BASE_URL = https://vendor.example.test/\n"
    "[runtime]\n"
    "MACHINE_ID = PC-01\n"
    "LAST_PULL_AT = 2026-01-02T03:04:05+00:00\n";

class EnrolmentTest : public ::testing::Test {
 protected:
  EnrolmentTest()
      : home_("korvel-enrol"), server_([this](const ReceivedRequest& r) { return answer(r); }) {
    core::write_file_atomic(home_ / "config.ini", kConfig);
    input_.home = home_.path();
    input_.vendor_base_url = server_.url("/");
    input_.client_key = "acme";
    input_.machine_id = "PC-01";
    input_.secret = kSecret;
    http_ = platform::make_http_client();
  }

  Reply answer(const ReceivedRequest&) {
    std::lock_guard lock(mutex_);
    return reply_;
  }
  void reply_with(Reply reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
  }

  std::optional<std::string> obtain() {
    return obtain_machine_key(*http_, input_, [this](NoteLevel level, const std::string& line) {
      notes_.push_back((level == NoteLevel::info ? "info: " : "warning: ") + line);
    });
  }
  std::string config_text() const { return *core::read_file(home_ / "config.ini"); }
  std::string all_notes() const {
    std::string out;
    for (const auto& n : notes_) out += n + "\n";
    return out;
  }

  ::korvel::testing::TempDir home_;
  std::mutex mutex_;
  Reply reply_ = Reply::json(200, R"({"ok": true, "machine_key": ")" + kIssued + "\"}");
  ::korvel::testing::TestHttpServer server_;
  EnrolmentInput input_;
  std::unique_ptr<platform::HttpClient> http_;
  std::vector<std::string> notes_;
};

TEST_F(EnrolmentTest, ASecretIsTradedOnceForAStoredKeyAndThenLeavesConfigIni) {
  EXPECT_EQ(obtain(), kIssued);

  const auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/api/enroll.php");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  EXPECT_EQ(seen[0].header("x-korvel-machine-key"), "");
  EXPECT_EQ(seen[0].body, R"({"client_key": "acme", "machine_id": "PC-01", "enrolment_secret": ")" +
                              kSecret + "\"}");

  EXPECT_EQ(platform::read_machine_key(home_.path()).key, kIssued);
  // Every other value kept, the secret gone.
  EXPECT_EQ(config_text(),
            "[client]\n"
            "name = Ada Park\n"
            "client_key = acme\n"
            "tools_used = Excel, 100%% SAP\n"
            "\n"
            "[vendor]\n"
            "base_url = https://vendor.example.test/\n"
            "\n"
            "[runtime]\n"
            "machine_id = PC-01\n"
            "last_pull_at = 2026-01-02T03:04:05+00:00\n"
            "\n");
  EXPECT_EQ(all_notes(),
            "info: Machine enrolled; its machine key is stored in machine_key.dat.\n"
            "info: ENROLMENT_SECRET removed from config.ini.\n");

  // The next run (the secret still in the environment, say) uses the stored key.
  notes_.clear();
  EXPECT_EQ(obtain(), kIssued);
  EXPECT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(all_notes(), "");
}

TEST_F(EnrolmentTest, ARefusedOrFailedEnrolmentIsOneLineAndKeepsTheSecretForTheNextTry) {
  struct Case {
    const char* name;
    Reply reply;
    const char* line;
  };
  const Case cases[] = {
      {"refused", Reply::json(403, R"({"ok": false, "error": "auth_failed", "message": "no"})"),
       "Machine enrolment refused (HTTP 403, auth_failed)"},
      {"throttled", Reply::json(429, R"({"ok": false, "error": "rate_limited"})"),
       "Machine enrolment refused (HTTP 429, rate_limited)"},
      // The service's text is not repeated: it could quote anything.
      {"odd error", Reply::json(400, R"({"ok": false, "error": ")" + kSecret + "\"}"),
       "Machine enrolment refused (HTTP 400)"},
      {"not json", Reply::json(500, "<html>" + kSecret + "</html>"),
       "Machine enrolment refused (HTTP 500)"},
      {"no key", Reply::json(200, R"({"ok": true})"),
       "Machine enrolment failed (the answer held no usable machine key)"},
      {"not ok", Reply::json(200, R"({"ok": false, "machine_key": ")" + kIssued + "\"}"),
       "Machine enrolment failed (the answer held no usable machine key)"},
      {"key with a line break",
       Reply::json(200, R"({"ok": true, "machine_key": ")" + kIssued + R"(\r\nX-Other: 1"})"),
       "Machine enrolment failed (the answer held no usable machine key)"},
      {"dropped", Reply::close(), "Machine enrolment failed ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    notes_.clear();
    reply_with(c.reply);
    EXPECT_EQ(obtain(), std::nullopt);
    ASSERT_EQ(notes_.size(), 1u) << all_notes();
    EXPECT_THAT(notes_[0], HasSubstr(std::string("warning: ") + c.line));
    EXPECT_THAT(notes_[0], HasSubstr("; requests go without a machine key."));
    EXPECT_THAT(notes_[0], Not(HasSubstr(kSecret)));
    EXPECT_FALSE(std::filesystem::exists(home_ / "machine_key.dat"));
    EXPECT_EQ(config_text(), kConfig);
  }
  EXPECT_EQ(server_.request_count(), std::size(cases));
}

TEST_F(EnrolmentTest, AnUnreachableServiceIsOneLineNamingTheServerNotTheSecret) {
  ::korvel::testing::RefusingPort refusing;
  input_.vendor_base_url = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/";
  EXPECT_EQ(obtain(), std::nullopt);
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_THAT(notes_[0], HasSubstr("warning: Machine enrolment failed (connection refused"));
  EXPECT_THAT(notes_[0], HasSubstr("127.0.0.1:" + std::to_string(refusing.port())));
  EXPECT_THAT(notes_[0], Not(HasSubstr(kSecret)));
  EXPECT_EQ(config_text(), kConfig);
}

TEST_F(EnrolmentTest, WithNeitherSecretNorKeyNothingIsSentOrSaid) {
  input_.secret.clear();
  EXPECT_EQ(obtain(), std::nullopt);
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_EQ(all_notes(), "");
  EXPECT_EQ(config_text(), kConfig);
}

TEST_F(EnrolmentTest, AMissingIdentityIsSaidAndNothingSent) {
  input_.machine_id.clear();
  EXPECT_EQ(obtain(), std::nullopt);
  EXPECT_EQ(all_notes(),
            "warning: Machine enrolment skipped: MACHINE_ID is not configured; requests go "
            "without a machine key.\n");
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(EnrolmentTest, AHeldKeyIsUsedWithoutARequestAndASecretBesideItStaysForNow) {
  const std::string held(platform::MACHINE_KEY_MIN, 'h');
  platform::write_machine_key(home_.path(), held);
  EXPECT_EQ(obtain(), held);
  EXPECT_EQ(server_.request_count(), 0u);
  // Whether the held key still stands only the service can say (see the next test).
  EXPECT_EQ(config_text(), kConfig);
  EXPECT_EQ(all_notes(), "");
}

// A machine holding a key from an earlier run, with the secret back in config.ini (an install
// run again): the service's first verdict on the key decides.
TEST_F(EnrolmentTest, AHeldKeyRefusedIsReplacedOnceByANewEnrolmentAndATakenOneDropsTheSecret) {
  const std::string held(platform::MACHINE_KEY_MIN, 'h');
  const std::string refusal = R"({"ok": false, "error": "auth_failed", "message": "no"})";
  const std::string removed = "info: ENROLMENT_SECRET removed from config.ini.\n";
  const std::string renewing =
      "warning: The service refused this machine's key; enrolling it again with "
      "ENROLMENT_SECRET.\n";
  struct Case {
    const char* name;
    std::string service_takes;  // the one key the service accepts
    Reply enrolment;            // its answer to api/enroll.php
    bool secret;
    const char* path;               // of the agent's request
    std::vector<std::string> seen;  // target and key of each request, both requests sent
    int status;                     // of the first request as the caller sees it
    std::string key_file;
    bool secret_stays;
    std::string notes;
  };
  const Reply issued = Reply::json(200, R"({"ok": true, "machine_key": ")" + kIssued + "\"}");
  const Reply rotated = Reply::json(403, refusal);
  const Case cases[] = {
      {"taken",
       held,
       issued,
       true,
       "/api/sync_push.php",
       {"/api/sync_push.php h", "/api/sync_push.php h"},
       200,
       held,
       false,
       removed},
      {"revoked and admitted again",
       kIssued,
       issued,
       true,
       "/api/sync_push.php",
       {"/api/sync_push.php h", "/api/enroll.php -", "/api/sync_push.php k",
        "/api/sync_push.php k"},
       200,
       kIssued,
       false,
       renewing + "info: Machine enrolled; its machine key is stored in machine_key.dat.\n" +
           removed},
      {"the hosted database refuses it the same way",
       kIssued,
       issued,
       true,
       "/rest/v1/deep_dive_config?client_key=eq.acme",
       {"/rest/v1/deep_dive_config?client_key=eq.acme h", "/api/enroll.php -",
        "/rest/v1/deep_dive_config?client_key=eq.acme k",
        "/rest/v1/deep_dive_config?client_key=eq.acme k"},
       200,
       kIssued,
       false,
       renewing + "info: Machine enrolled; its machine key is stored in machine_key.dat.\n" +
           removed},
      // The held key may be a lapsed one that its mailed link restores: it is kept.
      {"the secret refused too",
       "other",
       rotated,
       true,
       "/api/sync_push.php",
       {"/api/sync_push.php h", "/api/enroll.php -", "/api/sync_push.php h"},
       403,
       held,
       true,
       renewing + "warning: Machine enrolment refused (HTTP 403, auth_failed); the request stays "
                  "refused.\n"},
      {"refused without a secret",
       "other",
       issued,
       false,
       "/api/sync_push.php",
       {"/api/sync_push.php h", "/api/sync_push.php h"},
       403,
       held,
       true,
       ""},
      // Public files are served to anyone: no verdict on the key.
      {"only a download answered",
       held,
       issued,
       true,
       "/downloads/latest.json",
       {"/downloads/latest.json h", "/downloads/latest.json h"},
       200,
       held,
       true,
       ""},
      {"another refusal",
       "other",
       issued,
       true,
       "/rest/v1/client_runtime?client_key=eq.acme",
       {"/rest/v1/client_runtime?client_key=eq.acme h",
        "/rest/v1/client_runtime?client_key=eq.acme h"},
       403,
       held,
       true,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::write_file_atomic(home_ / "config.ini", kConfig);
    platform::write_machine_key(home_.path(), held);
    input_.secret = c.secret ? kSecret : "";
    notes_.clear();
    std::vector<std::string> seen;
    std::string takes = c.service_takes;
    ::korvel::testing::TestHttpServer service([&](const ReceivedRequest& r) {
      const std::string key = r.header("x-korvel-machine-key");
      seen.push_back(r.target + " " +
                     (key.empty()      ? "-"
                      : key == held    ? "h"
                      : key == kIssued ? "k"
                                       : key));
      if (r.target == "/api/enroll.php") return c.enrolment;
      if (r.target.rfind("/downloads/", 0) == 0) return Reply::json(200, "{}");
      if (r.target.rfind("/rest/v1/client_runtime", 0) == 0) {
        return Reply::json(403, R"({"code": "42501", "message": "read-only"})");
      }
      return key == takes ? Reply::json(200, "{}") : Reply::json(403, refusal);
    });
    input_.vendor_base_url = service.url("/");
    MachineKeyHttpClient client = keyed_client(
        *http_, input_, {service.url("/")}, [this](NoteLevel level, const std::string& line) {
          notes_.push_back((level == NoteLevel::info ? "info: " : "warning: ") + line);
        });
    platform::HttpRequest request;
    request.method = "POST";
    request.url = service.url(c.path);
    request.body = "{}";
    request.timeout(5);
    const auto first = client.send(request);
    ASSERT_TRUE(std::holds_alternative<platform::HttpResponse>(first));
    EXPECT_EQ(std::get<platform::HttpResponse>(first).status, c.status);
    (void)client.send(request);  // a run's next request: at most one enrolment a run
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(platform::read_machine_key(home_.path()).key, c.key_file);
    EXPECT_EQ(config_text().find(kSecret) != std::string::npos, c.secret_stays) << config_text();
    EXPECT_EQ(all_notes(), c.notes);
    EXPECT_THAT(all_notes(), Not(HasSubstr(kSecret)));
  }
}

TEST_F(EnrolmentTest, ADamagedKeyFileIsSaidAndTheMachineEnrolsAgain) {
  core::write_file_atomic(home_ / "machine_key.dat", std::string("\x01\x02", 2));
  EXPECT_EQ(obtain(), kIssued);
  EXPECT_EQ(server_.request_count(), 1u);
  ASSERT_EQ(notes_.size(), 3u) << all_notes();
  EXPECT_THAT(notes_[0], HasSubstr("warning: machine_key.dat is damaged: "));
  EXPECT_THAT(notes_[0], HasSubstr("; enrolling this machine again."));
  EXPECT_EQ(platform::read_machine_key(home_.path()).key, kIssued);

  // Without a secret the damaged file only costs the key.
  core::write_file_atomic(home_ / "machine_key.dat", "");
  input_.secret.clear();
  notes_.clear();
  EXPECT_EQ(obtain(), std::nullopt);
  EXPECT_EQ(all_notes(),
            "warning: machine_key.dat is damaged: the file is empty; requests go without a "
            "machine key.\n");
}

TEST_F(EnrolmentTest, AKeyThatCannotBeStoredServesThisRunAndTheSecretStays) {
  std::filesystem::create_directories(home_ / "machine_key.dat" / "in-the-way");
  EXPECT_EQ(obtain(), kIssued);
  ASSERT_GE(notes_.size(), 1u);
  EXPECT_THAT(all_notes(), HasSubstr("warning: Machine enrolled, but its key could not be stored"));
  EXPECT_THAT(all_notes(), Not(HasSubstr(kIssued)));
  EXPECT_EQ(config_text(), kConfig);
}

#ifndef _WIN32
// As before there was a lock: one enrolment at a time is worth less than the key.
TEST_F(EnrolmentTest, AnEnrolmentLockThatCannotBeSetUpIsSaidAndTheEnrolmentGoesOn) {
  std::filesystem::create_directories(home_ / "korvel-enrol.lock");
  EXPECT_EQ(obtain(), kIssued);
  EXPECT_EQ(server_.request_count(), 1u);
  ASSERT_EQ(notes_.size(), 3u) << all_notes();
  EXPECT_THAT(notes_[0], HasSubstr("warning: Machine enrolment goes on without its lock (Cannot "
                                   "open "));
  EXPECT_EQ(platform::read_machine_key(home_.path()).key, kIssued);
}
#endif

TEST(EnrolmentSecretRemoval, OnlyTheSecretGoesAndAFileWithoutItIsNotRewritten) {
  ::korvel::testing::TempDir home("korvel-enrol-ini");
  const auto path = home / "config.ini";
  EXPECT_FALSE(remove_enrolment_secret(path));  // no file

  const std::string without = "[client]\nCLIENT_KEY = acme\n# a note\n";
  core::write_file_atomic(path, without);
  EXPECT_FALSE(remove_enrolment_secret(path));
  EXPECT_EQ(core::read_file(path), without);

  core::write_file_atomic(path,
                          "[DEFAULT]\nenrolment_secret = d\n[client]\nEnrolment_Secret = a\n"
                          "\tcontinued\nCLIENT_KEY = acme\n");
  EXPECT_TRUE(remove_enrolment_secret(path));
  EXPECT_EQ(core::read_file(path), "[client]\nclient_key = acme\n\n");

  // A file that does not parse is left alone, and the error quotes none of it.
  const std::string broken = "ENROLMENT_SECRET " + kSecret + "\n";
  core::write_file_atomic(path, broken);
  try {
    remove_enrolment_secret(path);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), Not(HasSubstr(kSecret)));
  }
  EXPECT_EQ(core::read_file(path), broken);
}

}  // namespace
}  // namespace korvel::sync
