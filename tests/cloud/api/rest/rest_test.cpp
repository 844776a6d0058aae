#include "services/cloud/api/rest/access.h"
#include "services/cloud/api/rest/insert.h"
#include "services/cloud/api/rest/select.h"

#include "cloud_fixture.h"

namespace korvel::cloud::testing {
namespace {

class RestApiTest : public CloudFixture {
 protected:
  RestApiTest() {
    add_client(db, clock, "acme", std::nullopt, std::nullopt, {"M1"});
    add_client(db, clock, "globex", std::nullopt, std::nullopt, {"G1"});
  }
  Reply merge(const std::string& table, const std::string& body,
              const std::string& on_conflict = "") {
    QueryParams params;
    if (!on_conflict.empty()) params.emplace_back("on_conflict", on_conflict);
    return rest_insert(service, table, params, "resolution=merge-duplicates", body);
  }
  core::Json select(const std::string& table, QueryParams params) {
    Reply r = rest_select(service, table, params);
    EXPECT_EQ(r.status, 200) << r.body;
    return body_json(r.body);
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
  const Reply r = rest_insert(service, "discovery_notes", {}, "",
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
    const Reply r = rest_insert(service, c.table, c.params, "resolution=merge-duplicates", c.body);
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
  merge("deep_dive_config", R"({"client_key": "globex", "app_name": "WINWORD.EXE"})");
  // Upserting acme's row with the same app name never touches globex's.
  merge("deep_dive_config",
        R"({"client_key": "acme", "app_name": "WINWORD.EXE", "enabled": true})");

  EXPECT_EQ(core::dumps(select("deep_dive_config",
                               {{"client_key", "eq.globex"}, {"select", "app_name,enabled"}})),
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rest_select(service, "deep_dive_config", c.params).status, c.status);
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
  EXPECT_TRUE(select("client_runtime", {{"client_key", "eq.globex"}}).empty());
}

TEST_P(RestApiTest, KeyMustBeConfiguredAndSentInBothHeaders) {
  EXPECT_EQ(check_publishable_key(service, "k", "Bearer k")->status, 401);
  set_setting(db, kPublishableKeySetting, "pk_live_abc");
  struct Case {
    const char* apikey;
    const char* authorization;
    bool accepted;
  };
  const Case cases[] = {
      {"pk_live_abc", "Bearer pk_live_abc", true},
      {"pk_live_abc", "", false},
      {"", "Bearer pk_live_abc", false},
      {"pk_live_ab", "Bearer pk_live_abc", false},
      {"pk_live_abc", "Bearer pk_live_abcd", false},
      {"pk_live_abc", "pk_live_abc", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.apikey) + " / " + c.authorization);
    const auto refused = check_publishable_key(service, c.apikey, c.authorization);
    EXPECT_EQ(!refused.has_value(), c.accepted);
    if (refused) {
      EXPECT_EQ(refused->status, 401);
      EXPECT_EQ(refused->body.find("pk_live"), std::string::npos);
    }
  }
}

TEST_P(RestApiTest, NumericAndTextualRecommendationIdsAreOneKey) {
  // The agent sends the number; a text spelling the same whole number is the same note.
  const struct {
    const char* id;
    const char* answer;
  } pushes[] = {{"1", "first"}, {"\"1\"", "second"}, {"1.0", "third"}, {"\"01\"", "other"}};
  for (const auto& p : pushes) {
    const Reply r = rest_insert(service, "discovery_notes",
                                {{"on_conflict", "client_key,recommendation_id,question"}},
                                "resolution=merge-duplicates",
                                std::string(R"({"client_key": "acme", "recommendation_id": )") +
                                    p.id + R"(, "question": "Q", "answer": ")" + p.answer + "\"}");
    EXPECT_EQ(r.status, 201) << p.id << " " << r.body;
  }
  const auto rows =
      body_json(rest_select(service, "discovery_notes",
                            {{"client_key", "eq.acme"}, {"select", "recommendation_id,answer"}})
                    .body);
  EXPECT_EQ(
      core::dumps(rows),
      R"([{"recommendation_id": 1, "answer": "third"}, {"recommendation_id": "01", "answer": "other"}])");
  // Both spellings find the note.
  for (const char* operand : {"eq.1", "eq.01"}) {
    const auto found = body_json(
        rest_select(
            service, "discovery_notes",
            {{"client_key", "eq.acme"}, {"recommendation_id", operand}, {"select", "answer"}})
            .body);
    EXPECT_FALSE(found.empty()) << operand;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, RestApiTest, ::testing::ValuesIn(backends()), backend_name);

}  // namespace
}  // namespace korvel::cloud::testing
