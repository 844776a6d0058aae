#include "services/cloud/api/rest/access.h"
#include "services/cloud/api/rest/insert.h"
#include "services/cloud/api/rest/select.h"

#include "cloud_fixture.h"

namespace korvel::cloud::testing {
namespace {

class RestApiTest : public CloudFixture {
 protected:
  RestApiTest() {
    enrolled_client("acme", {"M1"});
    enrolled_client("globex", {"G1"});
  }
  // Requests of acme's machine unless `as` names another client.
  Reply merge(const std::string& table, const std::string& body,
              const std::string& on_conflict = "", const std::string& as = "acme") {
    QueryParams params;
    if (!on_conflict.empty()) params.emplace_back("on_conflict", on_conflict);
    return rest_insert(service, as, table, params, "resolution=merge-duplicates", body);
  }
  core::Json select(const std::string& table, QueryParams params, const std::string& as = "acme") {
    Reply r = rest_select(service, as, table, params);
    EXPECT_EQ(r.status, 200) << r.body;
    return body_json(r.body);
  }
  // The client the REST layer knows a request's headers by; empty when refused.
  std::string caller(const std::string& apikey, const std::string& authorization,
                     const std::string& key) {
    const auto client = rest_client(service, {apikey, authorization, key});
    if (const auto* refused = std::get_if<Reply>(&client)) {
      EXPECT_EQ(refused->status, 403);
      EXPECT_EQ(body_json(refused->body)["error"], "auth_failed");
      // Word for word the refusal of an unknown caller on api/.
      EXPECT_EQ(refused->body, api::unknown_caller_reply().body);
      return "";
    }
    return std::get<RestIdentity>(client).client_key;
  }
};

TEST_P(RestApiTest, UpsertMergesOnTheUniqueKeyInsteadOfDuplicating) {
  ASSERT_EQ(merge("deep_dive_config",
                  R"([{"client_key": "acme", "app_name": "EXCEL.EXE", "enabled": true,
                       "do_not_track": false, "module": "excel", "enabled_at": null}])",
                  "client_key,app_name")
                .status,
            201);
  // Second run changes one switch and leaves out `module`: merged, module kept.
  ASSERT_EQ(merge("deep_dive_config",
                  R"({"client_key": "acme", "app_name": "EXCEL.EXE", "do_not_track": true})",
                  "app_name,client_key")
                .status,
            201);
  const auto rows =
      select("deep_dive_config",
             {{"client_key", "eq.acme"}, {"select", "app_name,enabled,do_not_track,module"}});
  EXPECT_EQ(core::dumps(rows),
            R"([{"app_name": "EXCEL.EXE", "enabled": true, "do_not_track": true, )"
            R"("module": "excel"}])");
}

TEST_P(RestApiTest, PlainInsertOfAnExistingKeyIsAConflictAndStoresNothing) {
  ASSERT_EQ(merge("discovery_notes",
                  R"({"client_key": "acme", "recommendation_id": 4, "question": "How often?",
                      "answer": "daily"})")
                .status,
            201);
  // The first row is new, the second clashes: the whole request is refused.
  const Reply r = rest_insert(service, "acme", "discovery_notes", {}, "",
                              R"([{"client_key": "acme", "recommendation_id": 5, "question": "Q"},
                                  {"client_key": "acme", "recommendation_id": 4,
                                   "question": "How often?"}])");
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(body_json(r.body)["code"], "23505");
  EXPECT_EQ(select("discovery_notes", {{"client_key", "eq.acme"}}).size(), 1u);
}

TEST_P(RestApiTest, SyncLogTakesPlainInsertsEvenWithTheMergeHeader) {
  const std::string row =
      R"({"client_key": "acme", "synced_at": "2025-03-03T02:00:00+00:00",
          "tables": ["client_profile", "app_usage"], "row_counts": {"client_profile": "ok"},
          "duration_ms": 1234, "success": false,
          "error": "One or more tables failed — check output above"})";
  EXPECT_EQ(merge("sync_log", row).status, 201);
  EXPECT_EQ(merge("sync_log", row).status, 201);
  const auto rows = select("sync_log", {{"client_key", "eq.acme"},
                                        {"select", "tables,row_counts,duration_ms,success,error"}});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(core::dumps(rows[1]),
            R"({"tables": ["client_profile", "app_usage"], "row_counts": {"client_profile": )"
            R"("ok"}, "duration_ms": 1234, "success": false, "error": "One or more tables )"
            R"(failed \u2014 check output above"})");
}

TEST_P(RestApiTest, RefusalsUseTheErrorShapeAndFittingStatuses) {
  struct Case {
    const char* name;
    const char* table;
    QueryParams params;
    std::string body;
    int status;
    const char* code;
  };
  const std::vector<Case> cases = {
      {"unknown table", "nope", {}, "{}", 404, "PGRST205"},
      {"bad json", "deep_dive_config", {}, "{\"client_key\": ", 400, "PGRST102"},
      {"scalar body", "deep_dive_config", {}, "42", 400, "PGRST102"},
      {"array of non-objects", "deep_dive_config", {}, "[1]", 400, "PGRST102"},
      {"unknown column",
       "deep_dive_config",
       {},
       R"({"client_key": "acme", "app_name": "x", "colour": "red"})",
       400,
       "PGRST204"},
      {"writes id", "sync_log", {}, R"({"id": 7, "client_key": "acme"})", 400, "428C9"},
      {"wrong type",
       "deep_dive_config",
       {},
       R"({"client_key": "acme", "app_name": "x", "enabled": "yes"})",
       400,
       "22P02"},
      {"missing key column", "deep_dive_config", {}, R"({"client_key": "acme"})", 400, "23502"},
      {"null key column",
       "deep_dive_config",
       {},
       R"({"client_key": "acme", "app_name": null})",
       400,
       "23502"},
      {"conflict columns not the unique key",
       "deep_dive_config",
       {{"on_conflict", "app_name"}},
       R"({"client_key": "acme", "app_name": "x"})",
       400,
       "42P10"},
      {"another client's row",
       "deep_dive_config",
       {},
       R"({"client_key": "globex", "app_name": "x"})",
       403,
       "42501"},
      {"unregistered client",
       "deep_dive_config",
       {},
       R"({"client_key": "initech", "app_name": "x"})",
       403,
       "42501"},
      {"consultant-only table",
       "client_runtime",
       {},
       R"({"client_key": "acme", "pipeline_enabled": true})",
       403,
       "42501"},
      {"too deeply nested",
       "sync_log",
       {},
       "{\"client_key\": \"acme\", \"tables\": " + std::string(100, '[') + std::string(100, ']') +
           "}",
       400,
       "PGRST102"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply r =
        rest_insert(service, "acme", c.table, c.params, "resolution=merge-duplicates", c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    const auto body = body_json(r.body);
    EXPECT_EQ(body["code"], c.code);
    for (const char* key : {"code", "details", "hint", "message"}) EXPECT_TRUE(body.contains(key));
  }
  for (const char* table : {"deep_dive_config", "discovery_notes", "sync_log"}) {
    EXPECT_TRUE(select(table, {{"client_key", "eq.acme"}}).empty()) << table;
  }
}

TEST_P(RestApiTest, ReadsStayInsideOneClient) {
  merge("deep_dive_config", R"({"client_key": "acme", "app_name": "EXCEL.EXE"})");
  merge("deep_dive_config", R"({"client_key": "globex", "app_name": "WINWORD.EXE"})", "", "globex");
  // Upserting acme's row with the same app name never touches globex's.
  merge("deep_dive_config",
        R"({"client_key": "acme", "app_name": "WINWORD.EXE", "enabled": true})");

  EXPECT_EQ(
      core::dumps(select("deep_dive_config",
                         {{"client_key", "eq.globex"}, {"select", "app_name,enabled"}}, "globex")),
      R"([{"app_name": "WINWORD.EXE", "enabled": null}])");

  struct Case {
    const char* name;
    QueryParams params;
    int status;
  };
  const std::vector<Case> cases = {
      {"no filter", {}, 403},
      {"filter on another column only", {{"app_name", "eq.EXCEL.EXE"}}, 403},
      {"other operator", {{"client_key", "neq.acme"}}, 400},
      {"unknown select column", {{"client_key", "eq.acme"}, {"select", "app_name,secret"}}, 400},
      {"unknown filter column", {{"client_key", "eq.acme"}, {"colour", "eq.red"}}, 400},
      {"bad boolean", {{"client_key", "eq.acme"}, {"enabled", "eq.maybe"}}, 400},
      // Row-level security: acme's caller never reads another client's rows.
      {"another client", {{"client_key", "eq.globex"}}, 403},
      {"both clients", {{"client_key", "eq.acme"}, {"client_key", "eq.globex"}}, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rest_select(service, "acme", "deep_dive_config", c.params).status, c.status);
  }
}

TEST_P(RestApiTest, FiltersMatchByColumnType) {
  merge("discovery_notes",
        R"([{"client_key": "acme", "recommendation_id": 4, "question": "A", "answer": "x"},
            {"client_key": "acme", "recommendation_id": "4b", "question": "B", "answer": "y"}])");
  merge("deep_dive_config",
        R"([{"client_key": "acme", "app_name": "EXCEL.EXE", "do_not_track": true},
            {"client_key": "acme", "app_name": "chrome.exe", "do_not_track": false}])");
  EXPECT_EQ(core::dumps(select("discovery_notes", {{"client_key", "eq.acme"},
                                                   {"recommendation_id", "eq.4"},
                                                   {"select", "recommendation_id,question"}})),
            R"([{"recommendation_id": 4, "question": "A"}])");
  EXPECT_EQ(core::dumps(select(
                "deep_dive_config",
                {{"client_key", "eq.acme"}, {"do_not_track", "eq.true"}, {"select", "app_name"}})),
            R"([{"app_name": "EXCEL.EXE"}])");
}

TEST_P(RestApiTest, RuntimeSwitchesSetByTheConsultantAreReadable) {
  set_runtime(db, clock, "acme", false, std::string("deepdive"));
  EXPECT_EQ(core::dumps(select("client_runtime", {{"client_key", "eq.acme"},
                                                  {"select", "pipeline_enabled,audit_mode"}})),
            R"([{"pipeline_enabled": false, "audit_mode": "deepdive"}])");
  EXPECT_TRUE(select("client_runtime", {{"client_key", "eq.globex"}}, "globex").empty());
}

TEST_P(RestApiTest, TheClientIsKnownByItsOwnKeyFromOneOfItsMachines) {
  const std::string pk = client_keys["acme"].publishable;
  const std::string bearer = "Bearer " + pk;
  const std::string m1 = machine_key("acme", "M1");
  add_client(db, clock, "acme", std::nullopt, std::nullopt, {"M2"});  // listed, never enrolled
  struct Case {
    const char* name;
    std::string apikey;
    std::string authorization;
    std::string key;
    const char* client;  // "" for refused
  };
  const std::vector<Case> cases = {
      {"own keys", pk, bearer, m1, "acme"},
      {"another client's publishable key", client_keys["globex"].publishable,
       "Bearer " + client_keys["globex"].publishable, m1, ""},
      {"A's publishable key, B's machine key", pk, bearer, machine_key("globex", "G1"), ""},
      {"no machine key", pk, bearer, "", ""},
      {"made-up machine key", pk, bearer, std::string(64, '0'), ""},
      {"Authorization missing", pk, "", m1, ""},
      {"apikey missing", "", bearer, m1, ""},
      {"headers differ", pk, "Bearer " + pk + "x", m1, ""},
      {"no Bearer", pk, pk, m1, ""},
      {"1 MB apikey", std::string(1 << 20, 'k'), "Bearer " + std::string(1 << 20, 'k'), m1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(caller(c.apikey, c.authorization, c.key), c.client);
  }
  // A lapsed machine reads and writes nothing until its link is opened; a revoked one never.
  lapse_machine(db, "acme", "M1");
  EXPECT_EQ(caller(pk, bearer, m1), "");
  db.write([](DbSession& s) { readmit_machine(s, "acme", "M1"); });
  EXPECT_EQ(caller(pk, bearer, m1), "acme");
  revoke_machine(db, clock, "acme", "M1");
  EXPECT_EQ(caller(pk, bearer, m1), "");
  // Machines without a key only where the consultant allows it.
  ASSERT_TRUE(set_accepts_unenrolled(db, "acme", true));
  EXPECT_EQ(caller(pk, bearer, ""), "acme");
  // The server keeps hashes, never the keys.
  const auto stored = db.query("SELECT publishable_hash FROM client_credentials");
  for (const auto& row : stored) EXPECT_NE(store::value_text(row[0]), pk);
  EXPECT_TRUE(db.query("SELECT * FROM machine_keys WHERE key_hash = ?", {m1}).empty());
}

TEST_P(RestApiTest, AnEmployeeOfOneClientReachesNoRowOfAnother) {
  // globex's own data and switches.
  merge("deep_dive_config",
        R"({"client_key": "globex", "app_name": "OUTLOOK.EXE", "do_not_track": true})", "",
        "globex");
  merge("sync_log", R"({"client_key": "globex", "synced_at": "2026-01-01", "success": true})", "",
        "globex");
  set_runtime(db, clock, "globex", true, std::string("initial"));
  const auto before = [&](const char* table) {
    return core::dumps(select(table, {{"client_key", "eq.globex"}}, "globex"));
  };
  const std::string config = before("deep_dive_config");
  const std::string log = before("sync_log");
  const std::string runtime = before("client_runtime");

  // acme's person, with acme's publishable key and machine key, against every globex table.
  for (const char* table : {"deep_dive_config", "discovery_notes", "sync_log", "client_runtime"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(rest_select(service, "acme", table, {{"client_key", "eq.globex"}}).status, 403);
    EXPECT_EQ(rest_select(service, "acme", table, {}).status, 403);
  }
  const char* const writes[][2] = {
      {"deep_dive_config",
       R"({"client_key": "globex", "app_name": "OUTLOOK.EXE", "do_not_track": false})"},
      {"discovery_notes", R"({"client_key": "globex", "recommendation_id": 1, "question": "Q"})"},
      {"sync_log", R"({"client_key": "globex", "synced_at": "2027-01-01", "success": false})"},
      {"client_runtime", R"({"client_key": "globex", "pipeline_enabled": false})"},
      {"deep_dive_config", R"([{"client_key": "acme", "app_name": "A"},
                               {"client_key": "globex", "app_name": "OUTLOOK.EXE"}])"},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w[1]);
    for (const char* prefer : {"resolution=merge-duplicates", "resolution=ignore-duplicates", ""}) {
      EXPECT_EQ(rest_insert(service, "acme", w[0], {}, prefer, w[1]).status, 403);
    }
  }
  EXPECT_EQ(before("deep_dive_config"), config);
  EXPECT_EQ(before("sync_log"), log);
  EXPECT_EQ(before("client_runtime"), runtime);
  EXPECT_TRUE(select("deep_dive_config", {{"client_key", "eq.acme"}}).empty());
  EXPECT_TRUE(select("discovery_notes", {{"client_key", "eq.globex"}}, "globex").empty());
}

TEST_P(RestApiTest, NumericAndTextualRecommendationIdsAreOneKey) {
  // The agent sends the number; a text spelling the same whole number is the same note.
  const struct {
    const char* id;
    const char* answer;
  } pushes[] = {{"1", "first"}, {"\"1\"", "second"}, {"1.0", "third"}, {"\"01\"", "other"}};
  for (const auto& p : pushes) {
    const Reply r = rest_insert(service, "acme", "discovery_notes",
                                {{"on_conflict", "client_key,recommendation_id,question"}},
                                "resolution=merge-duplicates",
                                std::string(R"({"client_key": "acme", "recommendation_id": )") +
                                    p.id + R"(, "question": "Q", "answer": ")" + p.answer + "\"}");
    EXPECT_EQ(r.status, 201) << p.id << " " << r.body;
  }
  const auto rows =
      body_json(rest_select(service, "acme", "discovery_notes",
                            {{"client_key", "eq.acme"}, {"select", "recommendation_id,answer"}})
                    .body);
  EXPECT_EQ(
      core::dumps(rows),
      R"([{"recommendation_id": 1, "answer": "third"}, {"recommendation_id": "01", "answer": "other"}])");
  // Both spellings find the note.
  for (const char* operand : {"eq.1", "eq.01"}) {
    const auto found = body_json(
        rest_select(
            service, "acme", "discovery_notes",
            {{"client_key", "eq.acme"}, {"recommendation_id", operand}, {"select", "answer"}})
            .body);
    EXPECT_FALSE(found.empty()) << operand;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, RestApiTest, ::testing::ValuesIn(backends()), backend_name);

}  // namespace
}  // namespace korvel::cloud::testing
