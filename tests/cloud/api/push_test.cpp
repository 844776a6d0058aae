#include "services/cloud/api/push.h"

#include <algorithm>

#include "cloud_fixture.h"
#include "core/timestamp.h"
#include "services/cloud/storage/audit.h"

namespace korvel::cloud::testing {
namespace {

class PushApiTest : public CloudFixture {
 protected:
  PushApiTest() {
    enrolled_client("acme", {"M1", "M2"});
    enrolled_client("globex", {"G1"});
  }

  static std::string push_body(const std::string& client, const std::string& machine,
                               const std::string& kind, const std::string& rows,
                               bool delete_first) {
    return R"({"client_key": ")" + client + R"(", "machine_id": ")" + machine + R"(", "kind": ")" +
           kind + R"(", "rows": )" + rows + R"(, "delete_first": )" +
           (delete_first ? "true" : "false") + "}";
  }
  // A push with the machine's own key, as its agent sends it.
  Reply push(const std::string& client, const std::string& machine, const std::string& kind,
             const std::string& rows, bool delete_first) {
    return sync_push(service, push_body(client, machine, kind, rows, delete_first),
                     machine_key(client, machine));
  }

  std::vector<std::string> stored(const std::string& client, const std::string& kind) {
    std::vector<std::string> out;
    for (const auto& row : db.query("SELECT row_json FROM pushed_rows WHERE client_key = ? "
                                    "AND kind = ? ORDER BY id",
                                    {client, kind})) {
      out.push_back(store::value_text(row[0]));
    }
    return out;
  }
};

TEST_P(PushApiTest, CallersWithoutTheirOwnMachineKeyGetTheSameAuthFailed) {
  push("acme", "M1", "patterns", R"([{"pattern_type": "kept"}])", true);
  const std::string m2_key = machine_key("acme", "M2");
  revoke_machine(db, clock, "acme", "M2");
  const std::string huge(1024 * 1024, 'x');
  struct Case {
    const char* name;
    std::string client;
    std::string machine;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"stranger knowing client and machine", "acme", "M1", ""},
      {"made-up key", "acme", "M1", std::string(64, 'a')},
      {"revoked machine with its old key", "acme", "M2", m2_key},
      {"another client's machine key", "acme", "M1", machine_key("globex", "G1")},
      {"own key naming a sibling machine", "acme", "M1", machine_key("acme", "M2")},
      {"own key naming another client", "globex", "M1", machine_key("acme", "M1")},
      {"unknown client", "initech", "M1", machine_key("acme", "M1")},
      {"empty machine id", "acme", "", machine_key("acme", "M1")},
      {"1 MB client key", huge, "M1", machine_key("acme", "M1")},
      {"1 MB machine id", "acme", huge, machine_key("acme", "M1")},
  };
  std::string first_body;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_text.str("");
    const Reply r = sync_push(
        service, push_body(c.client, c.machine, "patterns", R"([{"pattern_type": "x"}])", true),
        c.key);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(body_json(r.body)["error"], "auth_failed");
    if (first_body.empty()) first_body = r.body;
    EXPECT_EQ(r.body, first_body);  // no hint which part was wrong
    // One bounded line at most.
    const std::string logged = log_text.str();
    EXPECT_LE(logged.size(), 400u);
    EXPECT_LE(std::count(logged.begin(), logged.end(), '\n'), 1);
  }
  EXPECT_EQ(stored("acme", "patterns"), std::vector<std::string>{R"({"pattern_type": "kept"})"});
  EXPECT_TRUE(stored("initech", "patterns").empty());
  // Strangers left nothing behind: no refusal counts, no machines, no clients.
  EXPECT_TRUE(db.query("SELECT * FROM refused_pushes").empty());
  EXPECT_EQ(db.query("SELECT COUNT(*) FROM machines")[0][0], store::Value{std::int64_t{3}});
  EXPECT_EQ(db.query("SELECT COUNT(*) FROM clients")[0][0], store::Value{std::int64_t{2}});
  EXPECT_EQ(push("acme", "M1", "patterns", "[]", false).status, 200);
}

TEST_P(PushApiTest, ALapsedMachineIsRefusedAndCountedUntilItsLinkIsOpened) {
  lapse_machine(db, "acme", "M1");
  const Reply r = push("acme", "M1", "patterns", "[]", false);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(body_json(r.body)["error"], "auth_failed");
  // The client's own machine, so the portal counts it as rejected.
  EXPECT_EQ(refused_pushes(db, {"acme"}).size(), 1u);
}

TEST_P(PushApiTest, UnenrolledMachinesOnlyWhereTheConsultantAcceptsThem) {
  add_client(db, clock, "acme", std::nullopt, std::nullopt, {"OLD-PC"});
  const std::string body = push_body("acme", "OLD-PC", "patterns", "[]", false);
  EXPECT_EQ(sync_push(service, body, "").status, 403);
  ASSERT_TRUE(set_accepts_unenrolled(db, "acme", true));
  EXPECT_EQ(sync_push(service, body, "").status, 200);
  // Still only machines the consultant registered, and never another client's.
  EXPECT_EQ(sync_push(service, push_body("acme", "NEW-PC", "patterns", "[]", false), "").status,
            403);
  EXPECT_EQ(sync_push(service, push_body("globex", "G1", "patterns", "[]", false), "").status, 403);
  revoke_machine(db, clock, "acme", "OLD-PC");
  EXPECT_EQ(sync_push(service, body, "").status, 403);
}

TEST_P(PushApiTest, DeleteFirstReplacesOnlyThisMachinesRowsOfThatKind) {
  push("acme", "M1", "app_usage", R"([{"app_name": "Excel", "minutes": 10},
                                      {"app_name": "Outlook", "minutes": 5}])",
       true);
  push("acme", "M1", "patterns", R"([{"pattern_type": "rapid_switching"}])", true);
  push("globex", "G1", "app_usage", R"([{"app_name": "Word", "minutes": 3}])", true);

  // Another PC of the client replaces its own rows and leaves M1's.
  const Reply other =
      push("acme", "M2", "app_usage", R"([{"app_name": "Teams", "minutes": 7}])", true);
  EXPECT_EQ(body_json(other.body)["upserted"], 1);
  EXPECT_EQ(stored("acme", "app_usage"),
            (std::vector<std::string>{R"({"app_name": "Excel", "minutes": 10})",
                                      R"({"app_name": "Outlook", "minutes": 5})",
                                      R"({"app_name": "Teams", "minutes": 7})"}));
  push("acme", "M1", "app_usage", R"([{"app_name": "Excel", "minutes": 12}])", true);
  EXPECT_EQ(stored("acme", "app_usage"),
            (std::vector<std::string>{R"({"app_name": "Teams", "minutes": 7})",
                                      R"({"app_name": "Excel", "minutes": 12})"}));

  // An empty array with delete_first clears the kind for this machine and nothing else.
  const Reply cleared = push("acme", "M1", "app_usage", "[]", true);
  EXPECT_EQ(cleared.status, 200);
  EXPECT_EQ(core::dumps(body_json(cleared.body)),
            R"({"ok": true, "kind": "app_usage", "upserted": 0})");
  EXPECT_EQ(stored("acme", "app_usage"),
            std::vector<std::string>{R"({"app_name": "Teams", "minutes": 7})"});
  EXPECT_EQ(stored("acme", "patterns").size(), 1u);
  EXPECT_EQ(stored("globex", "app_usage").size(), 1u);

  // Without delete_first the rows are added.
  push("globex", "G1", "app_usage", R"([{"app_name": "Word", "minutes": 4}])", false);
  EXPECT_EQ(stored("globex", "app_usage").size(), 2u);
}

TEST_P(PushApiTest, EachReplacingPushLeavesOneAuditRecordOfItsCount) {
  struct Case {
    const char* machine;
    const char* key_of;  // whose machine key is sent
    bool delete_first;
    bool recorded;
  };
  const std::vector<Case> cases = {
      {"M1", "M1", true, true},    // replaces: recorded
      {"M2", "M2", false, false},  // appends: not recorded
      {"M2", "M1", true, false},   // refused: nothing replaced, nothing recorded
  };
  for (const auto& c : cases) {
    sync_push(service,
              push_body("acme", c.machine, "app_usage",
                        R"([{"app_name": "Excel", "minutes": 10}, {"app_name": "Word"}])",
                        c.delete_first),
              machine_key("acme", c.key_of));
    clock.advance(60);
  }
  AuditFilter f;
  f.action = "delete_first_push";
  const auto records = list_audit(db, f);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].actor, "machine M1");
  EXPECT_EQ(records[0].client_key, "acme");
  EXPECT_EQ(records[0].detail, "app_usage: 2 row(s)");
  EXPECT_EQ(records[0].at, core::format_utc_timestamp(core::utc_from_epoch(1'750'000'000.0)));
}

TEST_P(PushApiTest, ClientProfilesMergeIntoOneRowPerClientAndMachine) {
  push(
      "acme", "M1", "clients",
      R"([{"client_key": "acme", "client_name": "Acme", "total_events": 10, "industry": "Retail"}])",
      false);
  push("acme", "M1", "clients",
       R"([{"client_key": "acme", "total_events": 25, "app_version": "3.0.0"}])", false);
  // A colleague's PC keeps its own profile (its staff role is not the first PC's).
  push("acme", "M2", "clients", R"([{"client_key": "acme", "total_events": 4}])", false);
  EXPECT_EQ(stored("acme", "clients"),
            (std::vector<std::string>{R"({"client_key": "acme", "client_name": "Acme", )"
                                      R"("total_events": 25, "industry": "Retail", )"
                                      R"("app_version": "3.0.0"})",
                                      R"({"client_key": "acme", "total_events": 4})"}));
}

TEST_P(PushApiTest, RecommendationsMergePerTitle) {
  push("acme", "M1", "recommendations",
       R"([{"title": "Copy data from Excel to Outlook", "priority_score": 3},
           {"title": "rec-12", "priority_score": 1}])",
       false);
  const Reply r =
      push("acme", "M1", "recommendations",
           R"([{"title": "Copy data from Excel to Outlook", "priority_score": 5}])", false);
  EXPECT_EQ(body_json(r.body)["upserted"], 1);
  EXPECT_EQ(stored("acme", "recommendations"),
            (std::vector<std::string>{
                R"({"title": "Copy data from Excel to Outlook", "priority_score": 5})",
                R"({"title": "rec-12", "priority_score": 1})"}));
  // The same title under another client is another row.
  push("globex", "G1", "recommendations", R"([{"title": "rec-12"}])", false);
  EXPECT_EQ(stored("acme", "recommendations").size(), 2u);
  EXPECT_EQ(stored("globex", "recommendations").size(), 1u);
}

TEST_P(PushApiTest, MalformedPushesAreRefusedWithoutStoring) {
  struct Case {
    const char* name;
    std::string body;
    int status;
    const char* error;
  };
  const auto body = [](const std::string& kind, const std::string& rows,
                       const std::string& extra = "") {
    return R"({"client_key": "acme", "machine_id": "M1", "kind": ")" + kind + R"(", "rows": )" +
           rows + extra + "}";
  };
  const std::vector<Case> cases = {
      {"not json", "{\"client_key\": ", 400, "bad_json"},
      {"array body", "[]", 400, "bad_json"},
      {"machine id not a string", R"({"client_key": "acme", "machine_id": 5})", 400, "bad_request"},
      {"unknown kind", body("events", "[]"), 400, "unknown_kind"},
      {"rows not an array", body("patterns", "{}"), 400, "bad_request"},
      {"row not an object", body("patterns", "[1]"), 400, "bad_row"},
      {"delete_first not boolean", body("patterns", "[]", R"(, "delete_first": "yes")"), 400,
       "bad_request"},
      {"row of another client", body("patterns", R"([{"client_key": "globex"}])"), 400,
       "client_key_mismatch"},
      {"recommendation without title", body("recommendations", R"([{"title": ""}])"), 400,
       "bad_row"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply r = sync_push(service, c.body, machine_key("acme", "M1"));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(body_json(r.body)["error"], c.error);
  }
  EXPECT_EQ(db.query("SELECT COUNT(*) FROM pushed_rows")[0][0], store::Value{std::int64_t{0}});
}

TEST_P(PushApiTest, AnUnknownKindIsToldEveryKindAgentsPush) {
  // The agent's own name of its profile is not a wire name.
  const Reply r = sync_push(
      service,
      R"({"client_key": "acme", "machine_id": "M1", "kind": "client_profile", "rows": []})",
      machine_key("acme", "M1"));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(body_json(r.body)["message"],
            "kind must be one of clients, app_usage, patterns, recommendations, "
            "workflow_aggregates.");
}

TEST_P(PushApiTest, CallerIsCheckedBeforeTheRowsAreParsed) {
  // 8 MiB of empty objects from a machine that is not admitted: refused as auth_failed (the
  // rows are never built), and the same rows from an admitted machine are over the value cap.
  std::string rows = "[{}";
  while (rows.size() < 8u * 1024u * 1024u - 200u) rows += ",{}";
  rows += "]";
  const auto body = [&](const char* machine) {
    return R"({"client_key": "acme", "machine_id": ")" + std::string(machine) +
           R"(", "kind": "patterns", "rows": )" + rows + "}";
  };
  const Reply refused = sync_push(service, body("M9"), machine_key("acme", "M1"));
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(body_json(refused.body)["error"], "auth_failed");
  const Reply too_many = sync_push(service, body("M1"), machine_key("acme", "M1"));
  EXPECT_EQ(too_many.status, 400);
  EXPECT_EQ(body_json(too_many.body)["error"], "bad_json");
  EXPECT_TRUE(db.query("SELECT * FROM pushed_rows").empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, PushApiTest, ::testing::ValuesIn(backends()), backend_name);

}  // namespace
}  // namespace korvel::cloud::testing
