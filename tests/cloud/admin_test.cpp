#include "services/cloud/admin.h"

#include "cloud_fixture.h"
#include "services/cloud/push_api.h"
#include "services/cloud/rest_api.h"
#include "services/cloud/update_api.h"

namespace korvel::cloud::testing {
namespace {

class AdminTest : public CloudFixture {
 protected:
  struct Result {
    int status;
    std::string out;
    std::string err;
  };
  Result admin(std::vector<std::string> args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const int status = run_admin_command(db, args, clock, in, out, err);
    return {status, out.str(), err.str()};
  }
};

TEST_P(AdminTest, KeyComesFromStandardInputAndIsNeverPrinted) {
  const Result r = admin({"set-key"}, "  pk_test_SECRETVALUE \n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ((r.out + r.err).find("SECRETVALUE"), std::string::npos);
  EXPECT_EQ(get_setting(db, kPublishableKeySetting), "pk_test_SECRETVALUE");
  EXPECT_FALSE(check_publishable_key(service, "pk_test_SECRETVALUE", "Bearer pk_test_SECRETVALUE"));

  EXPECT_EQ(admin({"set-key"}, "\n").status, 2);
  EXPECT_EQ(admin({"set-key"}, "two words\n").status, 2);
  EXPECT_EQ(get_setting(db, kPublishableKeySetting), "pk_test_SECRETVALUE");
}

TEST_P(AdminTest, ClientsMachinesAndRuntime) {
  EXPECT_EQ(
      admin({"add-client", "acme", "M1", "M2", "--name", "Acme", "--email=it@acme.test"}).status,
      0);
  EXPECT_EQ(machine_state(db, "acme", "M2"), MachineState::admitted);
  EXPECT_EQ(admin({"revoke", "acme", "M2"}).status, 0);
  EXPECT_EQ(machine_state(db, "acme", "M2"), MachineState::revoked);
  EXPECT_EQ(admin({"revoke", "acme", "M9"}).status, 1);
  // Adding a listed machine again admits it again.
  EXPECT_EQ(admin({"add-client", "acme", "M2"}).status, 0);
  EXPECT_EQ(machine_state(db, "acme", "M2"), MachineState::admitted);
  EXPECT_EQ(find_client(db, "acme")->email, "it@acme.test");

  EXPECT_EQ(admin({"set-runtime", "acme", "--pipeline", "off", "--audit-mode", "deepdive"}).status,
            0);
  EXPECT_EQ(core::dumps(body_json(
                rest_select(service, "client_runtime",
                            {{"client_key", "eq.acme"}, {"select", "pipeline_enabled,audit_mode"}})
                    .body)),
            R"([{"pipeline_enabled": false, "audit_mode": "deepdive"}])");
  EXPECT_EQ(admin({"set-runtime", "acme", "--audit-mode", "none"}).status, 0);
  EXPECT_EQ(core::dumps(body_json(
                rest_select(service, "client_runtime",
                            {{"client_key", "eq.acme"}, {"select", "pipeline_enabled,audit_mode"}})
                    .body)),
            R"([{"pipeline_enabled": false, "audit_mode": null}])");
  EXPECT_EQ(admin({"set-runtime", "initech", "--pipeline", "on"}).status, 1);
}

TEST_P(AdminTest, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"add-client"},
      {"add-client", "acme", "--colour", "red"},
      {"add-client", "acme", "--email", "not-an-address"},
      {"add-client", "bad\nkey"},
      {"revoke", "acme"},
      {"set-runtime", "acme"},
      {"set-runtime", "acme", "--pipeline", "maybe"},
      {"set-runtime", "acme", "--audit-mode", "weekly"},
      {"publish-release"},
      {"publish-release", "3.1.0", "--download-url", "ftp://x"},
      {"show"},
  };
  for (const auto& args : cases) {
    const Result r = admin(args);
    EXPECT_EQ(r.status, 2) << (args.empty() ? "(none)" : args[0]) << ": " << r.err;
    EXPECT_NE(r.err.find("usage: korvel-cloud"), std::string::npos);
  }
  EXPECT_TRUE(list_clients(db).empty());
}

TEST_P(AdminTest, PublishAndShow) {
  ASSERT_EQ(admin({"publish-release", "3.1.0", "--download-url", "https://example.test/dl"}).status,
            0);
  EXPECT_EQ(latest_manifest(service).body,
            R"({"latest_version": "3.1.0", "download_url": "https://example.test/dl"})");

  admin({"add-client", "acme", "M1", "--name", "Acme"});
  sync_push(service, R"({"client_key": "acme", "machine_id": "M1", "kind": "workflow_aggregates",
                         "rows": [{"date": "2025-03-03"}, {"date": "2025-03-04"}],
                         "delete_first": true})");
  rest_insert(service, "sync_log", {}, "",
              R"({"client_key": "acme", "synced_at": "2025-03-04T02:00:00+00:00",
                  "duration_ms": 950, "success": true, "row_counts": {"patterns": "ok"}})");
  const Result r = admin({"show", "acme"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* expected :
       {"Client:   acme", "M1  admitted", "workflow_aggregates   2 rows stored; last push",
        "(2 rows, replacing)", "patterns              0 rows stored; never pushed",
        "sync_log              1 row",
        "2025-03-04T02:00:00+00:00  ok  950 ms  {\"patterns\": \"ok\"}"}) {
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
  }
  EXPECT_EQ(admin({"show", "initech"}).status, 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, AdminTest, ::testing::ValuesIn(backends()), backend_name);

}  // namespace
}  // namespace korvel::cloud::testing
