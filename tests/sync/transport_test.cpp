#include "sync/transport.h"

#include <gmock/gmock.h>

#include "sync_fixture.h"

namespace korvel::sync {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class TransportTest : public SyncFixture {
 protected:
  Transport& t() { return agent().transport(); }
  void reject_state_exists() {
    auth_.record_auth_failure("old", "PC-OLD");
    ASSERT_TRUE(std::filesystem::exists(auth_.path()));
  }
};

TEST_F(TransportTest, UpsertSendsRowsAsAnArrayWithTheHostedDatabaseHeaders) {
  EXPECT_EQ(t().sb_url("sync_log"), server_.url("/rest/v1/sync_log"));

  const SendResult empty = t().upsert("deep_dive_config", core::Json::array());
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.count, 0);
  EXPECT_EQ(server_.request_count(), 0u);

  const SendResult one = t().upsert("deep_dive_config", core::Json{{"app_name", "EXCEL.EXE"}},
                                    {"client_key", "app_name"});
  EXPECT_TRUE(one.ok);
  EXPECT_EQ(one.count, 1);
  EXPECT_FALSE(one.error);
  const auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/rest/v1/deep_dive_config?on_conflict=client_key,app_name");
  EXPECT_EQ(seen[0].body, R"([{"app_name": "EXCEL.EXE"}])");
  EXPECT_EQ(seen[0].header("apikey"), "pk-test");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer pk-test");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  EXPECT_EQ(seen[0].header("prefer"), "resolution=merge-duplicates");
}

TEST_F(TransportTest, UpsertFailuresCarryStatusAndTheFirst200CharactersOnly) {
  const std::string body = "{\"message\": \"" + std::string(300, 'x') + "\"}";
  set_handler([&](const ReceivedRequest&) { return Reply::json(409, body); });
  const SendResult r = t().upsert("sync_log", core::Json::array({{{"a", 1}}, {{"a", 2}}}));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.error, "HTTP 409: " + body.substr(0, 200));
  // Neither key appears in what the caller prints.
  EXPECT_THAT(*r.error, ::testing::Not(HasSubstr("pk-test")));

  config_.supabase_url = "http://127.0.0.1:1";
  agent_.reset();
  const SendResult down = t().upsert("sync_log", core::Json::object({{"a", 1}}));
  EXPECT_FALSE(down.ok);
  EXPECT_THAT(*down.error, HasSubstr("127.0.0.1:1"));
  EXPECT_TRUE(waits_.empty());  // hosted-database sends are never retried
}

// The hosted database refuses an unknown caller with the push's 403 "auth_failed"; only the
// push's answers move the refresh state, so a night's pull neither raises nor clears the prompt.
TEST_F(TransportTest, HostedDatabaseAnswersLeaveTheRefreshStateAlone) {
  const std::string refusal = R"({"ok": false, "error": "auth_failed", "message": "no"})";
  for (const int status : {403, 201}) {
    SCOPED_TRACE(status);
    reject_state_exists();
    set_handler([&](const ReceivedRequest&) {
      return Reply::json(status, status == 403 ? refusal : "[]");
    });
    const SendResult r = t().upsert("sync_log", core::Json::object({{"a", 1}}));
    EXPECT_EQ(r.ok, status == 201);
    if (status == 403) {
      EXPECT_EQ(r.error, "HTTP 403: " + refusal);
    }
    (void)t().select("deep_dive_config", {"app_name"});
    EXPECT_EQ(auth_.check_state()["machine_id"], "PC-OLD");
    auth_.clear_auth_state();
  }
}

TEST_F(TransportTest, PushBodyHasTheFieldsInOrder) {
  const SendResult r = t().push_via_php(
      "patterns", core::Json{{"client_key", "acme"}, {"name", "caf\u00e9"}, {"n", 2.0}}, true);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.count, 1);
  const auto seen = requests_to("/api/sync_push.php");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body,
            "{\"client_key\": \"acme\", \"machine_id\": \"PC-01\", \"kind\": \"patterns\", "
            "\"rows\": [{\"client_key\": \"acme\", \"name\": \"caf\\u00e9\", \"n\": 2.0}], "
            "\"delete_first\": true}");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  EXPECT_EQ(seen[0].header("apikey"), "");
}

TEST_F(TransportTest, PushAnswersDecideResultAndAuthState) {
  const std::string late = std::string(250, ' ') + "auth_failed";
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool ok;
    std::int64_t count;
    std::string error_part;
    enum { cleared, recorded, untouched } auth;
  };
  const std::vector<Case> cases = {
      {"200 empty body", 200, "", true, 3, "", Case::cleared},
      {"201 upserted 7", 201, R"({"upserted": 7})", true, 7, "", Case::cleared},
      {"200 without upserted", 200, R"({"status": "ok"})", true, 3, "", Case::cleared},
      {"200 not JSON", 200, "<html>ok</html>", false, 0, "not a JSON object", Case::cleared},
      {"200 JSON array", 200, "[1]", false, 0, "not a JSON object", Case::cleared},
      {"200 upserted text", 200, R"({"upserted": "many"})", false, 0, "upserted", Case::cleared},
      {"403 auth_failed", 403, R"({"error": "auth_failed"})", false, 0,
       R"(HTTP 403: {"error": "auth_failed"})", Case::recorded},
      {"403 auth_failed past 200 chars", 403, late, false, 0, "HTTP 403: " + late.substr(0, 200),
       Case::untouched},
      {"401 auth_failed", 401, "auth_failed", false, 0, "HTTP 401: auth_failed", Case::untouched},
      {"500", 500, "", false, 0, "HTTP 500: ", Case::untouched},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reject_state_exists();
    set_handler([&](const ReceivedRequest&) { return Reply::json(c.status, c.body); });
    const core::Json rows = core::Json::array({{{"a", 1}}, {{"a", 2}}, {{"a", 3}}});
    const SendResult r = t().push_via_php("app_usage", rows, true);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.count, c.count);
    if (c.ok) {
      EXPECT_FALSE(r.error);
    } else {
      ASSERT_TRUE(r.error);
      EXPECT_THAT(*r.error, HasSubstr(c.error_part));
    }
    const core::Json state = auth_.check_state();
    switch (c.auth) {
      case Case::cleared:
        EXPECT_TRUE(state.empty());
        break;
      case Case::recorded:
        EXPECT_EQ(state["client_key"], "acme");
        EXPECT_EQ(state["machine_id"], "PC-01");
        break;
      case Case::untouched:
        EXPECT_EQ(state["machine_id"], "PC-OLD");
        break;
    }
    EXPECT_TRUE(waits_.empty());
    auth_.clear_auth_state();
  }
}

TEST_F(TransportTest, EmptyPushIsSentOnlyToClearRows) {
  EXPECT_TRUE(t().push_via_php("patterns", core::Json::array(), false).ok);
  EXPECT_EQ(server_.request_count(), 0u);
  const SendResult r = t().push_via_php("patterns", core::Json::array(), true);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.count, 0);
  const auto sent = pushes("patterns");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["rows"], core::Json::array());
  EXPECT_EQ(sent[0]["delete_first"], true);
}

TEST_F(TransportTest, MissingMachineIdSendsNothingAndLeavesAuthStateAlone) {
  config_.machine_id = "";
  reject_state_exists();
  const SendResult r = t().push_via_php("clients", core::Json{{"client_key", "acme"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "MACHINE_ID not configured");
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_EQ(auth_.check_state()["machine_id"], "PC-OLD");
  EXPECT_THAT(output(), HasSubstr("MACHINE_ID"));
}

TEST_F(TransportTest, RefusedTwiceThenAcceptedRetriesAfterOneAndTwoSeconds) {
  testing::TestHttpServer late([](const ReceivedRequest&) { return Reply::json(201, ""); },
                               /*start_now=*/false);
  config_.vendor_base_url = late.url("/");
  clock_.on_sleep([&](double s) {
    waits_.push_back(s);
    if (waits_.size() == 2) late.start();
  });
  const SendResult r = t().push_via_php("patterns", core::Json::array({{{"a", 1}}}), true);
  EXPECT_TRUE(r.ok) << r.error.value_or("");
  EXPECT_EQ(r.count, 1);
  EXPECT_THAT(waits_, ElementsAre(1.0, 2.0));
  EXPECT_THAT(output_lines(),
              ElementsAre("  [sync_push retry 1/3] connection_refused -- retrying in 1s",
                          "  [sync_push retry 2/3] connection_refused -- retrying in 2s"));
  EXPECT_EQ(late.request_count(), 1u);
  EXPECT_EQ(clock_.now(), kNow + 3.0);
}

TEST_F(TransportTest, ThreeRefusalsExhaustTheRetries) {
  testing::RefusingPort refusing;
  config_.vendor_base_url = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/";
  const SendResult r = t().push_via_php("patterns", core::Json::array({{{"a", 1}}}), true);
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(*r.error, HasSubstr("connection refused"));
  EXPECT_THAT(waits_, ElementsAre(1.0, 2.0));
  EXPECT_THAT(output_lines(),
              ElementsAre("  [sync_push retry 1/3] connection_refused -- retrying in 1s",
                          "  [sync_push retry 2/3] connection_refused -- retrying in 2s",
                          "  [sync_push retry 3/3] connection_refused -- all retries exhausted"));
}

TEST_F(TransportTest, ReadTimeoutIsNotRetried) {
  testing::TestHttpServer stalling([](const ReceivedRequest&) { return Reply::stall(); });
  config_.vendor_base_url = stalling.url("/");
  agent().transport().set_timeouts({30, 15, 0.3});
  const SendResult r = t().push_via_php("patterns", core::Json::array({{{"a", 1}}}), true);
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(*r.error, HasSubstr("read timed out"));
  EXPECT_TRUE(waits_.empty());
  EXPECT_EQ(output(), "");
  EXPECT_EQ(stalling.request_count(), 1u);
}

TEST_F(TransportTest, LoadLocalReturnsNamedTypedRowsOrNothing) {
  sql("CREATE TABLE t (i INTEGER, r REAL, s TEXT, n TEXT)");
  sql("INSERT INTO t VALUES (7, 2.5, 'caf\u00e9', NULL)");
  const auto rows =
      t().load_local("SELECT i AS count, r, s, n FROM t WHERE i = ?", {std::int64_t{7}});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(core::dumps(rows[0]), R"({"count": 7, "r": 2.5, "s": "caf\u00e9", "n": null})");
  EXPECT_EQ(output(), "");

  EXPECT_TRUE(t().load_local("SELECT * FROM missing_table").empty());
  EXPECT_THAT(output_lines(),
              ElementsAre("  Local DB error: prepare failed: no such table: missing_table"));

  EXPECT_TRUE(t().table_exists("t"));
  EXPECT_FALSE(t().table_exists("missing_table"));
  EXPECT_FALSE(t().table_exists("t' OR '1'='1"));
}

TEST_F(TransportTest, SelectAsksForThisClientsRowsWithEncodedValues) {
  config_.client_key = "acme & co";
  const auto result = t().select("deep_dive_config", {"app_name", "enabled"});
  ASSERT_TRUE(std::holds_alternative<platform::HttpResponse>(result));
  const auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target,
            "/rest/v1/deep_dive_config?client_key=eq.acme%20%26%20co&select=app_name,enabled");
  EXPECT_EQ(seen[0].header("apikey"), "pk-test");
  EXPECT_EQ(seen[0].header("prefer"), "resolution=merge-duplicates");
}

}  // namespace
}  // namespace korvel::sync
