// Several PCs of one client against the real korvel-cloud binary, on each storage engine:
// three machines of one client and one of another push all seven datasets on two nights, and
// the portal shows each machine and their totals; an enrolment under a running machine's id
// waits for the consultant's admit-enrolment.
#include <httplib.h>

#include <cstdlib>

#include "child_process.h"
#include "cloud_fixture.h"
#include "cloud_keys.h"
#include "cloud_port.h"
#include "core/utf8.h"

namespace korvel::cloud::testing {
namespace {

using ::korvel::testing::ChildProcess;

struct Pc {
  std::string client;
  std::string machine;
};

class FleetProcessTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    KORVEL_SKIP_WITHOUT_BACKEND(GetParam());
    set_night(1);
    for (const std::string client : {"acme", "globex"}) {
      keys_[client] = ::korvel::testing::printed_keys(
          admin({"add-client", client, "--email", "it@" + client + ".test"}));
    }
    ASSERT_NO_FATAL_FAILURE(start());
    for (const Pc& pc : pcs_) {
      auto r = enrol(pc.client, pc.machine);
      ASSERT_TRUE(r);
      ASSERT_EQ(r->status, 200) << r->body;
      machine_keys_[pc.machine] = body_json(r->body)["machine_key"].get<std::string>();
    }
  }
  void TearDown() override {
    stop();
    unsetenv("KORVEL_CLOCK_START");
  }

  // The server's clock (and the admin commands') at 02:00 UTC of night `n` in December.
  static void set_night(int n) {
    setenv("KORVEL_CLOCK_START", ("2026-12-0" + std::to_string(n) + "T02:00:00").c_str(), 1);
  }

  std::string admin(const std::vector<std::string>& args, int expected_status = 0) {
    std::vector<std::string> full = {"--db", db_};
    full.insert(full.end(), args.begin(), args.end());
    auto [status, output] = ChildProcess::run(KORVEL_CLOUD_BINARY, full);
    EXPECT_EQ(status, expected_status) << output;
    return output;
  }
  void start() {
    server_ = std::make_unique<ChildProcess>(
        KORVEL_CLOUD_BINARY,
        std::vector<std::string>{"--db", db_, "serve", "--port", "0", "--outbox", outbox_});
    const auto port = ::korvel::testing::wait_for_cloud_port(*server_);
    ASSERT_TRUE(port) << server_->output();
    http_ = std::make_unique<httplib::Client>("127.0.0.1", *port);
    http_->set_read_timeout(30, 0);
  }
  void stop() {
    if (server_) {
      EXPECT_EQ(server_->stop(), 0) << server_->output();
    }
    server_.reset();
  }

  httplib::Result enrol(const std::string& client, const std::string& machine) {
    return http_->Post("/api/enroll.php",
                       core::dumps(core::Json{{"client_key", client},
                                              {"machine_id", machine},
                                              {"enrolment_secret", keys_[client].secret}}),
                       "application/json");
  }
  int push(const Pc& pc, const std::string& kind, const core::Json& rows, bool delete_first,
           const std::string& key) {
    const auto r = http_->Post("/api/sync_push.php", {{"X-Korvel-Machine-Key", key}},
                               core::dumps(core::Json{{"client_key", pc.client},
                                                      {"machine_id", pc.machine},
                                                      {"kind", kind},
                                                      {"rows", rows},
                                                      {"delete_first", delete_first}}),
                               "application/json");
    return r ? r->status : 0;
  }
  int rest(const Pc& pc, const std::string& path, const core::Json& rows) {
    const std::string k = keys_[pc.client].publishable;
    const auto r = http_->Post(("/rest/v1/" + path).c_str(),
                               {{"apikey", k},
                                {"Authorization", "Bearer " + k},
                                {"Prefer", "resolution=merge-duplicates"},
                                {"X-Korvel-Machine-Key", machine_keys_[pc.machine]}},
                               core::dumps(rows), "application/json");
    return r ? r->status : 0;
  }

  // A machine's night as its agent sends it: the seven datasets in their order, then the run
  // record. Every value names the machine and the night.
  void push_night(const Pc& pc, int night) {
    const std::string tag = pc.machine + "/" + std::to_string(night);
    const std::string key = machine_keys_[pc.machine];
    const core::Json ck = pc.client;
    const auto expect = [&](int status, int wanted, const std::string& what) {
      EXPECT_EQ(status, wanted) << tag << " " << what;
    };
    expect(push(pc, "clients",
                core::Json::array({{{"client_key", ck},
                                    {"staff_role", "Role of " + pc.machine},
                                    {"total_events", 100 * night},
                                    {"last_synced", tag}}}),
                false, key),
           200, "clients");
    expect(
        push(pc, "app_usage",
             core::Json::array({{{"client_key", ck}, {"app_name", "Excel"}, {"minutes", 10}},
                                {{"client_key", ck}, {"app_name", "App " + tag}, {"minutes", 1}}}),
             true, key),
        200, "app_usage");
    expect(rest(pc, "deep_dive_config?on_conflict=client_key,app_name",
                core::Json::array({{{"client_key", ck},
                                    {"app_name", "EXCEL.EXE"},
                                    {"enabled", true},
                                    {"do_not_track", false},
                                    {"module", "excel"},
                                    {"synced_at", tag}}})),
           201, "deep_dive_config");
    expect(push(pc, "patterns",
                core::Json::array({{{"client_key", ck},
                                    {"pattern_type", "rapid_switching"},
                                    {"description", "Pattern " + tag},
                                    {"confidence", 0.5}}}),
                true, key),
           200, "patterns");
    expect(push(pc, "recommendations",
                core::Json::array({{{"client_key", ck},
                                    {"local_rowid", 3},
                                    {"title", "Automate the report"},
                                    {"recommendation", "Rec " + tag}}}),
                false, key),
           200, "recommendations");
    expect(rest(pc, "discovery_notes?on_conflict=client_key,recommendation_id,question",
                core::Json::array({{{"client_key", ck},
                                    {"recommendation_id", 3},
                                    {"question", "How often?"},
                                    {"answer", "Answer " + tag}}})),
           201, "discovery_notes");
    // Each night's aggregates cover the days so far; a machine's replace its earlier ones.
    core::Json days = core::Json::array();
    for (int d = 1; d <= night; ++d) {
      days.push_back({{"client_key", ck},
                      {"date", "2026-11-2" + std::to_string(d)},
                      {"total_switches", 10},
                      {"clipboard_events", 1},
                      {"app_minutes", {{"Excel", 10}}},
                      {"note", tag}});
    }
    expect(push(pc, "workflow_aggregates", days, true, key), 200, "workflow_aggregates");
    expect(rest(pc, "sync_log",
                {{"client_key", ck}, {"synced_at", tag}, {"success", true}, {"duration_ms", 5}}),
           201, "sync_log");
  }

  core::Json client_json(const std::string& token, const std::string& client) {
    const auto r = http_->Get(("/portal/client.json?key=" + client).c_str(),
                              {{"Authorization", "Bearer " + token}});
    EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
    return r ? body_json(r->body) : core::Json();
  }
  std::string client_page(const std::string& token, const std::string& client) {
    const auto r =
        http_->Get(("/client?key=" + client).c_str(), {{"Authorization", "Bearer " + token}});
    EXPECT_TRUE(r && r->status == 200);
    return r ? r->body : "";
  }
  std::string admin_token() {
    ChildProcess::run(KORVEL_CLOUD_BINARY, {"--db", db_, "add-user", "root@consultancy.test"},
                      "a long admin password\n");
    admin({"make-admin", "root@consultancy.test"});
    const std::string out = admin({"issue-token", "root@consultancy.test", "--label", "tests"});
    return core::trim(out.substr(out.rfind(':') + 1));
  }

  const std::vector<Pc> pcs_ = {
      {"acme", "PC-01"}, {"acme", "PC-02"}, {"acme", "PC-03"}, {"globex", "G-01"}};
  TempDir dir_;
  TestDatabase test_db_{GetParam(), dir_.path()};
  std::string db_ = test_db_.location();
  std::string outbox_ = core::path_to_utf8(dir_.path() / "outbox");
  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<httplib::Client> http_;
  std::map<std::string, ::korvel::testing::PrintedKeys> keys_;
  std::map<std::string, std::string> machine_keys_;
};

TEST_P(FleetProcessTest, EveryPcKeepsItsLatestNightAndThePortalShowsEachAndTheirTotals) {
  for (int night = 1; night <= 2; ++night) {
    if (night > 1) {
      stop();
      set_night(night);
      ASSERT_NO_FATAL_FAILURE(start());
    }
    for (const Pc& pc : pcs_) ASSERT_NO_FATAL_FAILURE(push_night(pc, night));
  }
  const std::string token = admin_token();
  const core::Json acme = client_json(token, "acme");
  const core::Json& fleet = acme["fleet"];
  ASSERT_EQ(fleet["machines"].size(), 3u) << fleet;
  for (std::size_t i = 0; i < 3; ++i) {
    const core::Json& m = fleet["machines"][i];
    const std::string tag = "PC-0" + std::to_string(i + 1) + "/2";
    EXPECT_EQ(m["machine_id"], "PC-0" + std::to_string(i + 1));
    EXPECT_EQ(m["rows"], (core::Json{{"clients", 1},
                                     {"app_usage", 2},
                                     {"patterns", 1},
                                     {"recommendations", 1},
                                     {"workflow_aggregates", 2}}));
    EXPECT_EQ(m["nights"], 2);
    EXPECT_EQ(m["profile"]["last_synced"], tag);
    EXPECT_EQ(m["profile"]["staff_role"], "Role of PC-0" + std::to_string(i + 1));
    EXPECT_EQ(m["last_sync"]["synced_at"], tag);
    EXPECT_EQ(m["days"].size(), 2u);
  }
  const core::Json& totals = fleet["totals"];
  EXPECT_EQ(totals["machines"], 3);
  EXPECT_EQ(totals["app_minutes"], 33.0);
  EXPECT_EQ(totals["nights"], 2);
  EXPECT_EQ(totals["top_apps"][0],
            (core::Json{{"app_name", "Excel"}, {"minutes", 30.0}, {"machines", 3}}));
  ASSERT_EQ(totals["days"].size(), 2u);
  EXPECT_EQ(totals["days"][1]["context_switches"], 30.0);
  EXPECT_EQ(totals["days"][1]["machines"], 3);
  EXPECT_EQ(acme["client"]["nights"], 2);

  // Each machine's latest rows of every dataset, and none of its first night.
  // (The run records are kept, one per night.)
  const auto& lists = acme["lists"];
  for (const std::string pc : {"PC-01", "PC-02", "PC-03"}) {
    for (const std::string list : {"app_usage", "patterns", "recommendations",
                                   "workflow_aggregates", "discovery_notes", "sync_log"}) {
      const std::string listed = core::dumps(lists[list]);
      EXPECT_NE(listed.find(pc + "/2"), std::string::npos) << list << " " << pc;
      if (list != "sync_log") {
        EXPECT_EQ(listed.find(pc + "/1\""), std::string::npos) << list << " " << pc;
      }
    }
  }
  EXPECT_EQ(lists["discovery_notes"]["total"], 3);
  EXPECT_EQ(lists["sync_log"]["total"], 6);
  EXPECT_EQ(lists["recommendations"]["total"], 3);
  // Nothing of the other client, on the page or in its JSON.
  const std::string page = client_page(token, "acme");
  for (const std::string& text : {core::dumps(acme), page}) {
    EXPECT_EQ(text.find("G-01"), std::string::npos);
    EXPECT_EQ(text.find("globex"), std::string::npos);
  }
  EXPECT_NE(page.find("Machines' data"), std::string::npos);
  EXPECT_NE(page.find("Role of PC-03"), std::string::npos);
  const core::Json globex = client_json(token, "globex");
  EXPECT_EQ(globex["fleet"]["machines"].size(), 1u);
  EXPECT_EQ(core::dumps(globex).find("PC-0"), std::string::npos);
}

TEST_P(FleetProcessTest, AnEnrolmentUnderARunningIdWaitsAndTheAdmitCommandLetsItIn) {
  const Pc pc01{"acme", "PC-01"};
  const std::string running = machine_keys_["PC-01"];
  auto again = enrol("acme", "PC-01");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 409) << again->body;
  EXPECT_EQ(push(pc01, "patterns", core::Json::array(), true, running), 200);
  const std::string token = admin_token();
  const core::Json pending = client_json(token, "acme")["fleet"]["pending_enrolments"];
  ASSERT_EQ(pending.size(), 1u) << pending;
  EXPECT_EQ(pending[0]["machine_id"], "PC-01");
  EXPECT_NE(client_page(token, "acme").find("<h2>Enrolments waiting</h2>"), std::string::npos);

  const std::string admitted = admin({"admit-enrolment", "acme", "PC-01"});
  EXPECT_NE(admitted.find("is admitted"), std::string::npos) << admitted;
  auto reinstalled = enrol("acme", "PC-01");
  ASSERT_TRUE(reinstalled);
  ASSERT_EQ(reinstalled->status, 200) << reinstalled->body;
  const std::string fresh = body_json(reinstalled->body)["machine_key"].get<std::string>();
  EXPECT_EQ(push(pc01, "patterns", core::Json::array(), true, fresh), 200);
  EXPECT_EQ(push(pc01, "patterns", core::Json::array(), true, running), 403);
  EXPECT_EQ(push({"acme", "PC-02"}, "patterns", core::Json::array(), true, machine_keys_["PC-02"]),
            200);
  admin({"admit-enrolment", "acme", "PC-02"}, 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, FleetProcessTest, ::testing::ValuesIn(backends()), backend_name);

}  // namespace
}  // namespace korvel::cloud::testing
