// Starts the real korvel-cloud binary on an ephemeral loopback port and talks HTTP to it.
#include <httplib.h>

#include <memory>
#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <thread>

#include "child_process.h"
#include "cloud_fixture.h"
#include "cloud_keys.h"
#include "core/utf8.h"
#include "platform/sha256.h"
#include "services/cloud/http/server.h"

namespace korvel::cloud::testing {
namespace {

using ::korvel::testing::ChildProcess;

std::string binary() {
  std::string path = KORVEL_CLOUD_BINARY;
#ifdef _WIN32
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
#endif
  return path;
}

class ServerProcessTest : public ::testing::TestWithParam<Backend> {
 protected:
  ServerProcessTest() {
    keys_["acme"] = ::korvel::testing::printed_keys(
        admin({"add-client", "acme", "--name", "Acme <Retail>", "--email", "it@acme.test"}));
    keys_["globex"] = ::korvel::testing::printed_keys(
        admin({"add-client", "globex", "--email", "it@globex.test"}));
  }
  void SetUp() override { KORVEL_SKIP_WITHOUT_BACKEND(GetParam()); }
  ~ServerProcessTest() override {
    if (server_) {
      const int status = server_->stop();
#ifndef _WIN32
      EXPECT_EQ(status, 0) << server_->output();
      EXPECT_NE(server_->output().find("korvel-cloud stopped."), std::string::npos);
#else
      (void)status;
#endif
    }
  }

  std::string admin(const std::vector<std::string>& args, const std::string& input = "",
                    int expected_status = 0) {
    std::vector<std::string> full = {"--db", db_};
    full.insert(full.end(), args.begin(), args.end());
    auto [status, output] = ChildProcess::run(binary(), full, input);
    EXPECT_EQ(status, expected_status) << output;
    return output;
  }
  void expect_admin(const std::vector<std::string>& args, const std::string& input = "") {
    admin(args, input);
  }

  // Later options in `extra` override the ones given here. Without `enrolling` the machines keep
  // the keys of an earlier start.
  void start(const std::vector<std::string>& extra = {}, bool enrolling = true) {
    std::vector<std::string> args{"--db",  db_,          "serve",  "--port",
                                  "0",     "--outbox",   outbox_,  "--max-body",
                                  "65536", "--releases", releases_};
    args.insert(args.end(), extra.begin(), extra.end());
    server_ = std::make_unique<ChildProcess>(binary(), args);
    ASSERT_TRUE(server_->wait_for_output([](const std::string& out) {
      const auto at = out.find("(port ");
      return at != std::string::npos && out.find('\n', at) != std::string::npos;
    })) << server_->output();
    std::smatch m;
    const std::string out = server_->output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(listening on http://127\.0\.0\.1:(\d+)/)")))
        << out;
    port_ = std::stoi(m[1].str());
    http_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    http_->set_read_timeout(30, 0);
    if (!enrolling) return;
    // Each machine enrols with its client's secret, as its agent does before its first request.
    for (const auto& [client, machine] :
         {std::pair{"acme", "M1"}, std::pair{"acme", "M2"}, std::pair{"globex", "G1"}}) {
      auto r = enrol(client, machine, keys_[client].secret);
      ASSERT_TRUE(r);
      ASSERT_EQ(r->status, 200) << r->body;
      machine_keys_[machine] = body_json(r->body)["machine_key"].get<std::string>();
    }
  }

  // A personal API token of a new administrator.
  std::string admin_token() {
    admin({"add-user", "root@consultancy.test"}, "a long admin password\n");
    admin({"make-admin", "root@consultancy.test"});
    const std::string out = admin({"issue-token", "root@consultancy.test", "--label", "tests"});
    return core::trim(out.substr(out.rfind(':') + 1));
  }
  // Signs in through the form; the reply carries the cookie.
  httplib::Result sign_in(const std::string& email, const std::string& password,
                          httplib::Headers headers = {}) {
    headers.emplace("Origin", "http://127.0.0.1:" + std::to_string(port_));
    return http_->Post("/sign-in", headers, "email=" + email + "&password=" + password,
                       "application/x-www-form-urlencoded");
  }

  httplib::Result enrol(const std::string& client, const std::string& machine,
                        const std::string& secret) {
    return http_->Post("/api/enroll.php",
                       R"({"client_key": ")" + client + R"(", "machine_id": ")" + machine +
                           R"(", "enrolment_secret": ")" + secret + R"("})",
                       "application/json");
  }
  // The one extra header of an enrolled machine.
  httplib::Headers keyed(const std::string& machine) {
    return {{"X-Korvel-Machine-Key", machine_keys_[machine]}};
  }
  // acme's publishable key from its machine M1, unless told otherwise.
  httplib::Headers rest_headers(const std::string& key = "", const std::string& machine = "M1") {
    const std::string k = key.empty() ? keys_["acme"].publishable : key;
    return {{"apikey", k},
            {"Authorization", "Bearer " + k},
            {"Prefer", "resolution=merge-duplicates"},
            {"X-Korvel-Machine-Key", machine_keys_[machine]}};
  }
  httplib::Result rest_get(const std::string& path_and_query) {
    return http_->Get(("/rest/v1/" + path_and_query).c_str(), rest_headers());
  }
  httplib::Result rest_post(const std::string& path_and_query, const std::string& body,
                            httplib::Headers headers) {
    return http_->Post(("/rest/v1/" + path_and_query).c_str(), headers, body, "application/json");
  }
  httplib::Result push(const std::string& machine, const std::string& kind, const std::string& rows,
                       bool delete_first) {
    return http_->Post("/api/sync_push.php", keyed(machine),
                       R"({"client_key": "acme", "machine_id": ")" + machine + R"(", "kind": ")" +
                           kind + R"(", "rows": )" + rows + R"(, "delete_first": )" +
                           (delete_first ? "true" : "false") + "}",
                       "application/json");
  }

  TempDir dir_;
  TestDatabase test_db_{GetParam(), dir_.path()};
  std::string db_ = test_db_.location();
  std::string outbox_ = core::path_to_utf8(dir_.path() / "outbox");
  std::string releases_ = core::path_to_utf8(dir_.path() / "releases");
  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<httplib::Client> http_;
  int port_ = 0;
  std::map<std::string, ::korvel::testing::PrintedKeys> keys_;
  std::map<std::string, std::string> machine_keys_;
};

TEST_P(ServerProcessTest, RefusesToListenBeyondLoopback) {
  const std::string out = admin({"serve", "--host", "0.0.0.0", "--port", "0"}, "", 1);
  EXPECT_NE(out.find("loopback"), std::string::npos);
}

TEST_P(ServerProcessTest, HostedDatabaseSubset) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Every unknown caller gets the push's refusal, which starts the agent's own recovery.
  const struct {
    const char* name;
    httplib::Headers headers;
  } refused[] = {
      {"wrong publishable key", rest_headers("wrong")},
      {"another client's publishable key", rest_headers(keys_["globex"].publishable)},
      {"no machine key", rest_headers("", "NOT-ENROLLED")},
      {"unknown machine key",
       {{"apikey", keys_["acme"].publishable},
        {"Authorization", "Bearer " + keys_["acme"].publishable},
        {"X-Korvel-Machine-Key", std::string(64, 'a')}}},
      {"another client's machine key", rest_headers("", "G1")},
      {"no headers", {}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    auto r = http_->Get("/rest/v1/sync_log?client_key=eq.acme", c.headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_EQ(body_json(r->body)["error"], "auth_failed");
  }

  const std::string conflict = "deep_dive_config?on_conflict=client_key,app_name";
  auto first = rest_post(conflict,
                         R"([{"client_key": "acme", "app_name": "EXCEL.EXE", "enabled": true,
                              "do_not_track": false, "module": "excel"}])",
                         rest_headers());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 201);
  auto second = rest_post(conflict,
                          R"([{"client_key": "acme", "app_name": "EXCEL.EXE", "enabled": false,
                               "do_not_track": true, "module": "excel"}])",
                          rest_headers());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 201);
  auto rows =
      rest_get("deep_dive_config?client_key=eq.acme&select=app_name,enabled,do_not_track,module");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->status, 200);
  EXPECT_EQ(rows->body, R"([{"app_name": "EXCEL.EXE", "enabled": false, "do_not_track": true, )"
                        R"("module": "excel"}])");

  httplib::Headers no_merge = rest_headers();
  no_merge.erase("Prefer");
  auto duplicate =
      rest_post("deep_dive_config", R"({"client_key": "acme", "app_name": "EXCEL.EXE"})", no_merge);
  ASSERT_TRUE(duplicate);
  EXPECT_EQ(duplicate->status, 409);
  EXPECT_EQ(body_json(duplicate->body)["code"], "23505");

  struct Case {
    const char* name;
    bool post;
    std::string target;
    std::string body;
    int status;
  };
  const std::vector<Case> cases = {
      {"unknown table", false, "no_such_table?client_key=eq.acme", "", 404},
      {"unknown table (post)", true, "no_such_table", "{}", 404},
      {"bad json", true, "sync_log", "{\"client_key\": \"acme\",", 400},
      {"unknown column", true, "sync_log", R"({"client_key": "acme", "bogus": 1})", 400},
      {"unknown select column", false, "sync_log?client_key=eq.acme&select=bogus", "", 400},
      {"unscoped read", false, "deep_dive_config", "", 403},
      {"consultant-only table", true, "client_runtime",
       R"({"client_key": "acme", "pipeline_enabled": false})", 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.post ? rest_post(c.target, c.body, rest_headers()) : rest_get(c.target);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << r->body;
    EXPECT_TRUE(body_json(r->body).contains("code")) << r->body;
  }
  auto patch = http_->Patch("/rest/v1/sync_log", rest_headers(), "{}", "application/json");
  ASSERT_TRUE(patch);
  EXPECT_EQ(patch->status, 405);

  // The run record: inserted without conflict columns, once per run.
  const std::string log_row =
      R"([{"client_key": "acme", "synced_at": "2025-03-03T02:00:00.123456+00:00",
           "tables": ["client_profile"], "row_counts": {"client_profile": "ok"},
           "duration_ms": 812, "success": true, "error": null}])";
  for (int i = 0; i < 2; ++i) {
    auto r = rest_post("sync_log", log_row, rest_headers());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 201);
  }
  auto logs = rest_get("sync_log?client_key=eq.acme&select=duration_ms,success");
  ASSERT_TRUE(logs);
  EXPECT_EQ(logs->body, R"([{"duration_ms": 812, "success": true}, {"duration_ms": 812, )"
                        R"("success": true}])");

  // Runtime switches set by the consultant while the server runs.
  admin({"set-runtime", "acme", "--pipeline", "off", "--audit-mode", "deepdive"});
  auto runtime = rest_get("client_runtime?client_key=eq.acme&select=pipeline_enabled,audit_mode");
  ASSERT_TRUE(runtime);
  EXPECT_EQ(runtime->body, R"([{"pipeline_enabled": false, "audit_mode": "deepdive"}])");
  auto other = rest_get("client_runtime?client_key=eq.globex");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 403);

  ASSERT_TRUE(server_->wait_for_text("GET /rest/v1/client_runtime 200")) << server_->output();
  EXPECT_EQ(server_->output().find(keys_["acme"].publishable), std::string::npos);
  EXPECT_EQ(server_->output().find(machine_keys_["M1"]), std::string::npos);
}

TEST_P(ServerProcessTest, PushEndpoint) {
  ASSERT_NO_FATAL_FAILURE(start());
  std::string rows = "[";
  for (int day = 1; day <= 20; ++day) {
    rows += std::string(day > 1 ? ", " : "") + R"({"client_key": "acme", "date": "2025-03-)" +
            (day < 10 ? "0" : "") + std::to_string(day) + R"(", "unique_apps": 4})";
  }
  rows += "]";
  auto stored = push("M1", "workflow_aggregates", rows, true);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, 200);
  EXPECT_EQ(body_json(stored->body)["upserted"], 20);

  // Another PC's replacing push leaves M1's rows; M1's own clears them.
  auto other = push("M2", "workflow_aggregates", "[]", true);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);
  EXPECT_NE(admin({"show", "acme"}).find("workflow_aggregates   20 rows stored"),
            std::string::npos);
  auto cleared = push("M1", "workflow_aggregates", "[]", true);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->status, 200);
  EXPECT_EQ(body_json(cleared->body)["upserted"], 0);
  EXPECT_NE(admin({"show", "acme"}).find("workflow_aggregates   0 rows stored"), std::string::npos);

  admin({"revoke", "acme", "M2"});
  auto revoked = push("M2", "patterns", "[]", true);
  ASSERT_TRUE(revoked);
  EXPECT_EQ(revoked->status, 403);
  EXPECT_NE(revoked->body.find("auth_failed"), std::string::npos);

  auto bad =
      http_->Post("/api/sync_push.php", keyed("M1"), "{\"client_key\": ", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);

  auto huge =
      push("M1", "patterns", R"([{"description": ")" + std::string(100'000, 'x') + R"("}])", true);
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->status, 413);
  EXPECT_EQ(body_json(huge->body)["error"], "payload_too_large");

  httplib::Headers gzip = keyed("M1");
  gzip.emplace("Content-Encoding", "gzip");
  auto compressed = http_->Post("/api/sync_push.php", gzip, "\x1f\x8b", "application/json");
  ASSERT_TRUE(compressed);
  EXPECT_EQ(compressed->status, 415);

  // The server still answers after all that.
  auto alive = push("M1", "patterns", R"([{"pattern_type": "rapid_switching"}])", true);
  ASSERT_TRUE(alive);
  EXPECT_EQ(alive->status, 200);
}

// KORVEL_CLOCK_START for the commands and servers this test starts, until it ends.
class ClockStart {
 public:
  ClockStart() = default;
  ~ClockStart() { core::set_env("KORVEL_CLOCK_START", saved_); }
  ClockStart(const ClockStart&) = delete;
  ClockStart& operator=(const ClockStart&) = delete;
  void set(const std::string& local_time) { core::set_env("KORVEL_CLOCK_START", local_time); }

 private:
  std::optional<std::string> saved_ = core::get_env("KORVEL_CLOCK_START");
};

TEST_P(ServerProcessTest, AClosedEngagementIsRefusedThenDeletedByTheServerOnItsDate) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(push("M1", "patterns", R"([{"pattern_type": "copy_paste_flow"}])", true)->status, 200);
  const auto push_globex = [&] {
    return http_->Post("/api/sync_push.php", keyed("G1"),
                       R"({"client_key": "globex", "machine_id": "G1", "kind": "patterns", )"
                       R"("rows": [{"pattern_type": "rapid_switching"}], "delete_first": true})",
                       "application/json");
  };
  ASSERT_EQ(push_globex()->status, 200);
  const auto restart_at = [&](const std::string& local_time, ClockStart& clock) {
    EXPECT_EQ(server_->stop(), 0);
    server_.reset();
    clock.set(local_time);
    start({}, false);
  };

  ClockStart clock;
  clock.set("2031-01-01T12:00:00");
  const std::string closed = admin({"close", "acme", "--retention-days", "30"});
  EXPECT_NE(closed.find("deleted from 2031-01-31T"), std::string::npos) << closed;

  // A day before the date: refused with the closure's own error, nothing deleted.
  ASSERT_NO_FATAL_FAILURE(restart_at("2031-01-30T12:00:00", clock));
  const auto refused = push("M1", "patterns", "[]", true);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(body_json(refused->body)["error"], "engagement_closed");
  EXPECT_EQ(refused->body.find("auth_failed"), std::string::npos);
  EXPECT_EQ(push_globex()->status, 200);
  EXPECT_NE(admin({"show", "acme"}).find("patterns              1 row stored"), std::string::npos);

  // The server started after the date deletes the client on its own before it listens.
  ASSERT_NO_FATAL_FAILURE(restart_at("2031-02-01T12:00:00", clock));
  EXPECT_NE(server_->output().find("purge: closed engagement acme deleted ("), std::string::npos)
      << server_->output();
  EXPECT_NE(admin({"show", "acme"}, "", 1).find("No client acme"), std::string::npos);
  EXPECT_EQ(body_json(push("M1", "patterns", "[]", true)->body)["error"], "auth_failed");
  EXPECT_NE(admin({"show", "globex"}).find("patterns              1 row stored"),
            std::string::npos);
  const std::string audit = admin({"audit", "--action", "purge"});
  EXPECT_NE(audit.find("server  purge  client acme  "), std::string::npos) << audit;
  EXPECT_NE(audit.find("pushed_rows 1"), std::string::npos) << audit;
  EXPECT_EQ(audit.find("copy_paste_flow"), std::string::npos);
}

TEST_P(ServerProcessTest, RefreshStartClaimCheck) {
  ASSERT_NO_FATAL_FAILURE(start());
  admin({"lapse", "acme", "M1"});
  auto refused = push("M1", "patterns", "[]", true);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);

  auto started = http_->Post("/api/reauth_start.php?action=start", keyed("M1"),
                             R"({"client_key": "acme", "machine_id": "M1"})", "application/json");
  ASSERT_TRUE(started);
  const auto answer = body_json(started->body);
  ASSERT_EQ(answer["ok"], true) << started->body;
  const std::string claim = answer["claim_token"];

  const auto check = [&] {
    auto r = http_->Get(("/api/reauth_start.php?action=check&t=" + claim).c_str());
    return r ? body_json(r->body).value("status", "") : std::string("no answer");
  };
  EXPECT_EQ(check(), "pending");

  std::string mail;
  for (const auto& e : std::filesystem::directory_iterator(core::path_from_utf8(outbox_))) {
    mail = core::read_file(e.path()).value_or("");
  }
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      mail, m, std::regex(R"(http://127\.0\.0\.1:\d+(/reauth/claim\?t=[0-9a-f]{64}))")))
      << mail;
  // Opening the link shows the confirm button and claims nothing.
  auto page = http_->Get(m[1].str().c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->get_header_value("Content-Type").find("text/html"), std::string::npos);
  EXPECT_NE(page->body.find("<button type=\"submit\">Confirm</button>"), std::string::npos);
  EXPECT_EQ(check(), "pending");
  // Its POST from another origin is refused; from the page itself it claims.
  const std::string origin = "http://127.0.0.1:" + std::to_string(port_);
  auto forged = http_->Post(m[1].str().c_str(), {{"Origin", "http://evil.example"}}, "", "");
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->status, 403);
  EXPECT_EQ(check(), "pending");
  auto confirmed = http_->Post(m[1].str().c_str(), {{"Origin", origin}}, "", "");
  ASSERT_TRUE(confirmed);
  EXPECT_EQ(confirmed->status, 200) << confirmed->body;
  EXPECT_EQ(check(), "claimed");

  auto readmitted = push("M1", "patterns", "[]", true);
  ASSERT_TRUE(readmitted);
  EXPECT_EQ(readmitted->status, 200);

  auto unknown = http_->Get("/api/reauth_start.php?action=check&t=feedface");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(body_json(unknown->body)["status"], "expired");
  auto wrong_action = http_->Get("/api/reauth_start.php?action=dance");
  ASSERT_TRUE(wrong_action);
  EXPECT_EQ(wrong_action->status, 400);

  ASSERT_TRUE(server_->wait_for_text("GET /api/reauth_start.php 400")) << server_->output();
  const std::string log = server_->output();
  EXPECT_EQ(log.find(claim), std::string::npos);
  EXPECT_EQ(log.find(m[1].str().substr(17)), std::string::npos);
  EXPECT_NE(log.find("reauth: refresh link claimed"), std::string::npos);

  // A machine the consultant removed gets no link: its key is gone.
  admin({"revoke", "acme", "M2"});
  auto removed = http_->Post("/api/reauth_start.php?action=start", keyed("M2"),
                             R"({"client_key": "acme", "machine_id": "M2"})", "application/json");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->status, 403);
  EXPECT_EQ(body_json(removed->body)["error"], "auth_failed");
}

// Every attack on the trust model, each refused with nothing stored, changed, mailed, or logged
// beyond one bounded line.
TEST_P(ServerProcessTest, AttacksAreRefusedWithNothingStoredChangedMailedOrLogged) {
  ASSERT_NO_FATAL_FAILURE(start({"--max-body", std::to_string(4 * 1024 * 1024)}));
  // globex's own state, which nothing below may change.
  auto own = http_->Post("/api/sync_push.php", keyed("G1"),
                         R"({"client_key": "globex", "machine_id": "G1", "kind": "clients",
                             "rows": [{"industry": "Retail"}]})",
                         "application/json");
  ASSERT_TRUE(own);
  ASSERT_EQ(own->status, 200);
  const auto globex_rest = [&] { return rest_headers(keys_["globex"].publishable, "G1"); };
  ASSERT_EQ(
      rest_post("deep_dive_config",
                R"({"client_key": "globex", "app_name": "OUTLOOK.EXE", "do_not_track": true})",
                globex_rest())
          ->status,
      201);
  const std::string old_secret = keys_["acme"].secret;
  admin({"rotate-secret", "acme"});
  admin({"revoke", "acme", "M2"});
  const std::string before = admin({"show", "globex"}) + admin({"show", "acme"});
  const std::size_t log_before = server_->output().size();

  const std::string mb(1024 * 1024, 'x');
  const auto push_body = [](const std::string& client, const std::string& machine) {
    return R"({"client_key": ")" + client + R"(", "machine_id": ")" + machine +
           R"(", "kind": "clients", "rows": [], "delete_first": true})";
  };
  const auto notice = [](const std::string& client) {
    return R"({"client_key": ")" + client + R"(", "latest_version": "9.9.9"})";
  };
  const auto refresh = [](const std::string& client, const std::string& machine) {
    return R"({"client_key": ")" + client + R"(", "machine_id": ")" + machine + R"("})";
  };
  const httplib::Headers none;
  const httplib::Headers a_rest = rest_headers();  // A's publishable key and A's machine key
  struct Case {
    const char* name;
    const char* path;
    httplib::Headers headers;
    std::string body;
    int status;
  };
  const std::vector<Case> cases = {
      // A stranger who knows a client key and a machine id.
      {"stranger push", "/api/sync_push.php", none, push_body("globex", "G1"), 403},
      {"stranger notice", "/api/notify_update.php", none, notice("globex"), 403},
      {"stranger refresh", "/api/reauth_start.php?action=start", none, refresh("globex", "G1"),
       403},
      {"stranger enrolment", "/api/enroll.php", none,
       R"({"client_key": "globex", "machine_id": "NEW", "enrolment_secret": "guess"})", 403},
      // An employee of A with A's publishable key and A's machine key, against B.
      {"A's key pushing for B", "/api/sync_push.php", keyed("M1"), push_body("globex", "G1"), 403},
      {"A's key pushing as B's machine for A", "/api/sync_push.php", keyed("M1"),
       push_body("acme", "G1"), 403},
      {"A's key noticing for B", "/api/notify_update.php", keyed("M1"), notice("globex"), 403},
      {"A's key refreshing B's machine", "/api/reauth_start.php?action=start", keyed("M1"),
       refresh("globex", "G1"), 403},
      {"A's secret enrolling into B", "/api/enroll.php", none,
       R"({"client_key": "globex", "machine_id": "M9", "enrolment_secret": ")" +
           keys_["acme"].secret + R"("})",
       403},
      {"A writing B's Do Not Monitor", "/rest/v1/deep_dive_config", a_rest,
       R"({"client_key": "globex", "app_name": "OUTLOOK.EXE", "do_not_track": false})", 403},
      {"A writing B's sync_log", "/rest/v1/sync_log", a_rest,
       R"({"client_key": "globex", "synced_at": "2030-01-01", "success": true})", 403},
      {"A writing B's notes", "/rest/v1/discovery_notes", a_rest,
       R"({"client_key": "globex", "recommendation_id": 1, "question": "Q"})", 403},
      {"A writing B's switches", "/rest/v1/client_runtime", a_rest,
       R"({"client_key": "globex", "pipeline_enabled": false})", 403},
      {"B's publishable key with A's machine key", "/rest/v1/sync_log",
       rest_headers(keys_["globex"].publishable, "M1"),
       R"({"client_key": "globex", "synced_at": "2030-01-01"})", 403},
      // A revoked machine with the key it held.
      {"revoked push", "/api/sync_push.php", keyed("M2"), push_body("acme", "M2"), 403},
      {"revoked refresh", "/api/reauth_start.php?action=start", keyed("M2"), refresh("acme", "M2"),
       403},
      {"revoked REST", "/rest/v1/sync_log", rest_headers("", "M2"),
       R"({"client_key": "acme", "synced_at": "2030-01-01"})", 403},
      // The enrolment secret replayed after rotation.
      {"rotated secret", "/api/enroll.php", none,
       R"({"client_key": "acme", "machine_id": "M9", "enrolment_secret": ")" + old_secret + R"("})",
       403},
      // 1 MB identifiers.
      {"1 MB client key push", "/api/sync_push.php", keyed("M1"), push_body(mb, "M1"), 403},
      {"1 MB machine id push", "/api/sync_push.php", none, push_body("acme", mb), 403},
      {"1 MB machine id enrolment", "/api/enroll.php", none,
       R"({"client_key": "acme", "machine_id": ")" + mb + R"(", "enrolment_secret": "x"})", 403},
      {"1 MB client key notice", "/api/notify_update.php", keyed("M1"), notice(mb), 403},
      {"1 MB machine id refresh", "/api/reauth_start.php?action=start", keyed("M1"),
       refresh("acme", mb), 403},
  };
  // On /rest/v1/ a known caller's row of another client is its own refusal (42501).
  const auto unknown_caller = [](const Case& c) {
    return c.path[1] == 'a' || std::string(c.name) == "B's publishable key with A's machine key" ||
           std::string(c.name) == "revoked REST";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t log_at = server_->output().size();
    auto r = http_->Post(c.path, c.headers, c.body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << r->body;
    if (c.status == 403 && unknown_caller(c)) {
      EXPECT_EQ(body_json(r->body)["error"], "auth_failed");
    }
    // The request line and at most one more, each short (Windows ends lines with CR LF).
    const std::string status = " " + std::to_string(c.status);
    ASSERT_TRUE(server_->wait_for_output([&](const std::string& out) {
      return out.find(status + "\n", log_at) != std::string::npos ||
             out.find(status + "\r\n", log_at) != std::string::npos;
    })) << server_->output().substr(log_at);
    const std::string added = server_->output().substr(log_at);
    EXPECT_LE(std::count(added.begin(), added.end(), '\n'), 2) << added;
    EXPECT_LT(added.size(), 600u) << added.substr(0, 600);
  }
  // The unknown callers' refusals look the same on every endpoint.
  std::set<std::string> refusals;
  for (const auto& c : cases) {
    if (!unknown_caller(c)) continue;
    if (auto r = http_->Post(c.path, c.headers, c.body, "application/json")) {
      refusals.insert(r->body);
    }
  }
  EXPECT_EQ(refusals.size(), 1u);

  // B's rows read by A: refused.
  auto read = http_->Get("/rest/v1/deep_dive_config?client_key=eq.globex", a_rest);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 403);
  EXPECT_EQ(read->body.find("OUTLOOK"), std::string::npos);

  // A foreign Host (DNS rebinding) and a text/plain body (no preflight) reach nothing.
  httplib::Headers rebound = keyed("M1");
  rebound.emplace("Host", "attacker.example");
  auto foreign =
      http_->Post("/api/sync_push.php", rebound, push_body("acme", "M1"), "application/json");
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 421);
  auto foreign_page = http_->Get("/", {{"Host", "attacker.example:8787"}});
  ASSERT_TRUE(foreign_page);
  EXPECT_EQ(foreign_page->status, 421);
  auto plain =
      http_->Post("/api/sync_push.php", keyed("M1"), push_body("acme", "M1"), "text/plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 415);
  auto plain_rest = http_->Post("/rest/v1/sync_log", a_rest,
                                R"({"client_key": "acme", "synced_at": "x"})", "text/plain");
  ASSERT_TRUE(plain_rest);
  EXPECT_EQ(plain_rest->status, 415);
  // Only the portal's own forms take a form-encoded body.
  auto form_push = http_->Post("/api/sync_push.php", keyed("M1"), push_body("acme", "M1"),
                               "application/x-www-form-urlencoded");
  ASSERT_TRUE(form_push);
  EXPECT_EQ(form_push->status, 415);
  auto localhost = http_->Get("/sign-in", {{"Host", "localhost:" + std::to_string(port_)}});
  ASSERT_TRUE(localhost);
#ifdef _WIN32
  EXPECT_EQ(localhost->status, 503);  // this build has no portal accounts
#else
  EXPECT_EQ(localhost->status, 200);
#endif

  // Nothing stored, changed or mailed.
  EXPECT_EQ(admin({"show", "globex"}) + admin({"show", "acme"}), before);
  EXPECT_FALSE(std::filesystem::exists(core::path_from_utf8(outbox_)));
  const std::string log = server_->output().substr(log_before);
  EXPECT_EQ(log.find(mb.substr(0, 300)), std::string::npos);
  EXPECT_EQ(log.find(old_secret), std::string::npos);
  EXPECT_EQ(log.find(machine_keys_["M1"]), std::string::npos);

  // The audit trail holds who changed who may call, and none of the secrets; the refused
  // enrolments enrolled nobody.
  const std::string trail = admin({"audit", "--client", "acme"});
  for (const char* entry :
       {"  admin  keys_issued  client acme", "  machine M1  enrolment  client acme",
        "  machine M2  enrolment  client acme", "  admin  secret_rotation  client acme",
        "  admin  revocation  client acme  machine M2 revoked"}) {
    EXPECT_NE(trail.find(entry), std::string::npos) << entry << "\n" << trail;
  }
  EXPECT_EQ(trail.find("machine M9"), std::string::npos);
  for (const std::string& secret : {old_secret, keys_["acme"].publishable, machine_keys_["M1"]}) {
    EXPECT_EQ(trail.find(secret), std::string::npos);
  }
}

TEST_P(ServerProcessTest, ReleaseNoticesAndOverview) {
  ASSERT_NO_FATAL_FAILURE(start());
  auto none = http_->Get("/downloads/latest.json");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404);
  admin({"publish-release", "3.1.0", "--download-url", "https://example.test/korvel.exe"});
  auto manifest = http_->Get("/downloads/latest.json");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->status, 200);
  EXPECT_EQ(manifest->body,
            R"({"latest_version": "3.1.0", "download_url": "https://example.test/korvel.exe"})");

  const std::string notice =
      R"({"client_key": "acme", "current_version": "3.0.0", "latest_version": "3.1.0",
          "download_url": "https://example.test/korvel.exe", "changelog_url": "",
          "changelog_summary": ""})";
  auto first = http_->Post("/api/notify_update.php", keyed("M1"), notice, "application/json");
  auto again = http_->Post("/api/notify_update.php", keyed("M1"), notice, "application/json");
  ASSERT_TRUE(first && again);
  EXPECT_EQ(first->body, R"({"ok": true, "notified": true})");
  EXPECT_EQ(again->body, R"({"ok": true, "skip": true})");

  push("M1", "app_usage", R"([{"app_name": "<Excel>", "minutes": 42}])", true);
#ifdef _WIN32
  // Without the password library the portal stays closed.
  auto closed = http_->Get("/");
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->status, 503);
  EXPECT_EQ(body_json(closed->body)["error"], "portal_closed");
#else
  auto page = http_->Get("/", {{"Authorization", "Bearer " + admin_token()}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("Acme &lt;Retail&gt;"), std::string::npos);
  EXPECT_NE(page->body.find("&lt;Excel&gt;"), std::string::npos);
  EXPECT_EQ(page->body.find("<Excel>"), std::string::npos);
#endif

  auto missing = http_->Get("/api/nothing.php");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(body_json(missing->body)["error"], "not_found");
}

TEST_P(ServerProcessTest, PortalNeedsASignInAndShowsOnlyTheViewersEngagements) {
#ifdef _WIN32
  GTEST_SKIP() << "this build has no portal accounts; its portal answers 503";
#endif
  ASSERT_NO_FATAL_FAILURE(start());
  push("M1", "app_usage", R"([{"app_name": "Excel", "minutes": 42}])", true);
  // Anonymous: 401 JSON or a redirect to the sign-in page, with nothing of any client.
  const struct {
    const char* path;
    int status;
  } anonymous[] = {
      {"/", 303},
      {"/client?key=acme", 303},
      {"/audit", 303},
      {"/portal/overview.json", 401},
      {"/portal/client.json?key=acme", 401},
  };
  for (const auto& c : anonymous) {
    auto r = http_->Get(c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.path;
    if (c.status == 303) {
      EXPECT_EQ(r->get_header_value("Location"), "/sign-in") << c.path;
    }
    for (const char* secret : {"acme", "Acme", "globex", "M1", "Excel"}) {
      EXPECT_EQ(r->body.find(secret), std::string::npos) << c.path << " " << secret;
    }
  }
  auto form = http_->Get("/sign-in");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 200);
  // No page may be framed by another site or read as another type than it says, whatever
  // answers it: a page, JSON, a refusal before routing.
  EXPECT_NE(form->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"),
            std::string::npos);
  for (const char* path : {"/sign-in", "/portal/overview.json", "/no/such/page"}) {
    auto r = http_->Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->get_header_value("X-Frame-Options"), "DENY") << path;
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << path;
  }
  EXPECT_NE(form->body.find("name=\"password\""), std::string::npos);

  admin({"add-user", "ann@acme.test"}, "ann's long password\n");
  admin({"set-access", "ann@acme.test", "acme"});
  // Plain loopback: no Secure flag; behind the TLS proxy: the __Host- prefix and Secure.
  auto plain = sign_in("ann@acme.test", "ann%27s+long+password");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 303);
  const std::string plain_cookie = plain->get_header_value("Set-Cookie");
  EXPECT_EQ(plain_cookie.rfind("korvel_session=", 0), 0u) << plain_cookie;
  EXPECT_EQ(plain_cookie.find("Secure"), std::string::npos);
  auto proxied = http_->Post("/sign-in",
                             {{"X-Forwarded-Proto", "https"},
                              {"X-Forwarded-For", "198.51.100.4"},
                              {"Origin", "https://127.0.0.1:" + std::to_string(port_)}},
                             "email=ann%40acme.test&password=ann%27s+long+password",
                             "application/x-www-form-urlencoded");
  ASSERT_TRUE(proxied);
  EXPECT_EQ(proxied->status, 303);
  const std::string tls_cookie = proxied->get_header_value("Set-Cookie");
  EXPECT_EQ(tls_cookie.rfind("__Host-korvel_session=", 0), 0u) << tls_cookie;
  EXPECT_NE(tls_cookie.find("; HttpOnly; SameSite=Strict; Secure"), std::string::npos);

  const httplib::Headers ann{{"Cookie", plain_cookie.substr(0, plain_cookie.find(';'))}};
  auto overview = http_->Get("/", ann);
  ASSERT_TRUE(overview);
  EXPECT_EQ(overview->status, 200);
  EXPECT_NE(overview->body.find("Acme &lt;Retail&gt;"), std::string::npos);
  EXPECT_EQ(overview->body.find("globex"), std::string::npos);
  EXPECT_NE(overview->body.find("ann@acme.test"), std::string::npos);
  for (const char* path : {"/client?key=globex", "/portal/client.json?key=globex"}) {
    auto other = http_->Get(path, ann);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 404) << path;
  }
  auto own = http_->Get("/portal/client.json?key=acme", ann);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 200);

  // A personal API token: issued, used, revoked.
  const std::string issued = admin({"issue-token", "ann@acme.test", "--label", "sheets"});
  const std::string token = core::trim(issued.substr(issued.rfind(':') + 1));
  const httplib::Headers bearer{{"Authorization", "Bearer " + token}};
  auto listed = http_->Get("/portal/overview.json", bearer);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->status, 200);
  EXPECT_EQ(body_json(listed->body)["total_clients"], 1);
  admin({"revoke-token", "ann@acme.test", "--label", "sheets"});
  auto revoked = http_->Get("/portal/overview.json", bearer);
  ASSERT_TRUE(revoked);
  EXPECT_EQ(revoked->status, 401);

  // The agent-facing routes do not ask for a person.
  auto manifest = http_->Get("/downloads/latest.json");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->status, 404);

  const std::string trail = admin({"audit"});
  for (const char* action : {"sign_in", "view", "api_token_used", "api_token_refused", "revocation",
                             "enrolment", "admin_command"}) {
    EXPECT_NE(trail.find(std::string("  ") + action + "  "), std::string::npos) << action;
  }
  EXPECT_NE(trail.find("from 198.51.100.4"), std::string::npos);
  EXPECT_EQ(trail.find(token), std::string::npos);
}

TEST_P(ServerProcessTest, PublishedInstallerIsServedAtTheManifestLink) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Every byte value, and more than one read's worth.
  std::string bytes;
  for (int i = 0; i < 300'000; ++i) bytes += static_cast<char>((i * 7 + i / 256) & 0xff);
  const auto built = dir_.path() / "built.msi";
  core::write_file_atomic(built, bytes);
  admin({"publish-release", "3.2.0", "--installer", core::path_to_utf8(built), "--releases",
         releases_});

  auto manifest = http_->Get("/downloads/latest.json");
  ASSERT_TRUE(manifest);
  ASSERT_EQ(manifest->status, 200);
  const core::Json m = body_json(manifest->body);
  const std::string url = m.value("download_url", std::string());
  const std::string base = "http://127.0.0.1:" + std::to_string(port_);
  ASSERT_EQ(url, base + "/downloads/korvel-3.2.0.msi") << manifest->body;
  EXPECT_EQ(m.value("sha256", std::string()), platform::sha256_hex(bytes));

  auto file = http_->Get(url.substr(base.size()).c_str());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
  EXPECT_EQ(file->get_header_value("Content-Type"), "application/x-msi");
  EXPECT_EQ(file->get_header_value("Content-Length"), std::to_string(bytes.size()));
  EXPECT_EQ(file->body.size(), bytes.size());
  EXPECT_TRUE(file->body == bytes);
  EXPECT_EQ(platform::sha256_hex(file->body), m.value("sha256", std::string()));

  // Files beside the releases folder, which a path out of it would reach.
  core::write_file_atomic(dir_.path() / "korvel-3.2.0.msi", "outside");
  core::write_file_atomic(dir_.path() / "releases" / "notes.txt", "inside, not an installer");
  for (const char* path :
       {"/downloads/korvel-3.1.0.msi", "/downloads/notes.txt", "/downloads/korvel-3.2.0.exe",
        "/downloads/korvel-.msi", "/downloads/../cloud.db", "/downloads/..%2fkorvel-3.2.0.msi",
        "/downloads/korvel-..%2f..%2fkorvel-3.2.0.msi", "/downloads/korvel-..%5ckorvel-3.2.0.msi",
        "/downloads/%2e%2e/korvel-3.2.0.msi", "/downloads/korvel-3.2.0.msi%00",
        "/downloads/korvel-3.2.0.msi/", "/downloads/"}) {
    SCOPED_TRACE(path);
    auto r = http_->Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    EXPECT_EQ(r->body.find("outside"), std::string::npos);
    EXPECT_EQ(r->body.find("inside"), std::string::npos);
  }
}

#ifndef _WIN32
// A raw loopback connection, for requests no well-behaved client sends.
class RawConnection {
 public:
  explicit RawConnection(int port, const char* from = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  bool connected() const { return connected_; }
  void send(const std::string& text) { (void)!::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }
  // Everything until the server closes the connection (or 30 s pass, a guard only).
  std::string read_all() {
    timeval guard{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    std::string out;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

TEST_P(ServerProcessTest, IdleConnectionsDoNotStopOthers) {
  ASSERT_NO_FATAL_FAILURE(start());
  // 200 connections that send nothing, and 20 that send a header line a byte at a time, from
  // eleven other addresses, each under its own cap.
  std::vector<std::unique_ptr<RawConnection>> idle;
  std::vector<std::string> from;
  for (int i = 0; i < 220; ++i) from.push_back("127.0.0." + std::to_string(2 + i / 20));
  for (int i = 0; i < 220; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port_, from[i].c_str()));
    ASSERT_TRUE(idle.back()->connected()) << i;
  }
  for (size_t i = 200; i < idle.size(); ++i) idle[i]->send("G");
  // An ordinary client is answered while they are all held.
  httplib::Client other("127.0.0.1", port_);
  other.set_read_timeout(30, 0);
  const auto t0 = std::chrono::steady_clock::now();
  auto answered = other.Get("/downloads/latest.json");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 404);
  auto pushed = push("M1", "patterns", R"([{"pattern_type": "rapid_switching"}])", true);
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pushed->status, 200);
  std::cout << "answered in " << seconds << " s with 220 idle or slow connections held"
            << std::endl;
}

// A "VmHWM" (peak) or "VmRSS" figure of /proc/<pid>/status in megabytes; -1 when absent.
double status_mb(long pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atof(line.c_str() + field.size() + 1) / 1024;
  }
  return -1;
}

TEST_P(ServerProcessTest, EightLargeBodiesAtOnceStayUnderAHundredMegabytes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine";
#endif
  ASSERT_NO_FATAL_FAILURE(start({"--max-body", std::to_string(8 * 1024 * 1024)}));
  std::cout << "at rest: " << status_mb(server_->pid(), "VmRSS") << " MB resident" << std::endl;
  // 8 MiB bodies that are almost all empty objects, from an unknown and from an admitted caller.
  const auto body = [](const std::string& client, const std::string& machine) {
    std::string head = R"({"client_key": ")" + client + R"(", "machine_id": ")" + machine +
                       R"(", "kind": "patterns", "rows": [)";
    std::string text = head;
    text.reserve(8 * 1024 * 1024);
    while (text.size() + 8 < 8 * 1024 * 1024) text += "{},";
    text += "{}]}";
    return text;
  };
  const struct {
    const char* name;
    std::string body;
    int status;
  } cases[] = {
      {"unknown machine", body("acme", "Z9"), 403},
      {"admitted machine", body("acme", "M1"), 400},
  };
  const httplib::Headers m1 = keyed("M1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::thread> senders;
    std::vector<int> statuses(8, 0);
    for (int i = 0; i < 8; ++i) {
      senders.emplace_back([&, i] {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(60, 0);
        client.set_write_timeout(60, 0);
        if (auto r = client.Post("/api/sync_push.php", m1, c.body, "application/json")) {
          statuses[i] = r->status;
        }
      });
    }
    for (auto& t : senders) t.join();
    for (int s : statuses) EXPECT_EQ(s, c.status);
  }
  const double peak = status_mb(server_->pid(), "VmHWM");
  std::cout << "peak " << peak << " MB resident with eight 8 MiB bodies at once" << std::endl;
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 100);
}

TEST_P(ServerProcessTest, ConflictingContentLengthsAreRefused) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string body = R"({"client_key": "initech", "latest_version": "3.1.0"})";
  const std::string n = std::to_string(body.size());
  const struct {
    const char* name;
    std::string headers;
    const char* status;
  } cases[] = {
      {"two different", "Content-Length: 5\r\nContent-Length: " + n + "\r\n", " 400 "},
      {"a list that disagrees", "Content-Length: " + n + ", 5\r\n", " 400 "},
      // Agreeing values are one length: the request goes through (403: unknown caller).
      {"the same twice", "Content-Length: " + n + "\r\nContent-Length: " + n + "\r\n", " 403 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection raw(port_);
    ASSERT_TRUE(raw.connected());
    raw.send("POST /api/notify_update.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
             c.headers + "Content-Type: application/json\r\n\r\n" + body);
    const std::string answer = raw.read_all();
    EXPECT_NE(answer.substr(0, 16).find(c.status), std::string::npos) << answer;
  }
}

TEST_P(ServerProcessTest, RequestPathsCannotForgeLogLines) {
  ASSERT_NO_FATAL_FAILURE(start());
  auto r = http_->Get("/x%0d%0a2026-01-01%2000:00:00%20[ERROR]%20forged%00%1b[31m");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  auto alive = http_->Get("/downloads/latest.json");  // a later line, so the first is whole
  ASSERT_TRUE(alive);
  EXPECT_TRUE(
      server_->wait_for_text(R"(GET /x\r\n2026-01-01 00:00:00 [ERROR] forged\x00\x1b[31m 404)"))
      << server_->output();
  // No release is published, so the later line is a 404.
  ASSERT_TRUE(server_->wait_for_text("GET /downloads/latest.json 404")) << server_->output();
  const std::string log = server_->output();
  EXPECT_EQ(log.find("\n2026-01-01 00:00:00 [ERROR] forged"), std::string::npos);
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  EXPECT_EQ(log.find('\r'), std::string::npos);
}
#endif

INSTANTIATE_TEST_SUITE_P(Backends, ServerProcessTest, ::testing::ValuesIn(backends()),
                         backend_name);

}  // namespace
}  // namespace korvel::cloud::testing
