// Several PCs of one client: each keeps its own rows, an enrolment cannot take a running
// machine's place, and a deletion wins over requests already past their caller check.
#include <future>
#include <thread>

#include "cloud_fixture.h"
#include "services/cloud/api/push.h"
#include "services/cloud/api/rest/access.h"
#include "services/cloud/api/rest/insert.h"
#include "services/cloud/portal/fleet.h"
#include "services/cloud/portal/read_model.h"
#include "services/cloud/storage/enrolments.h"
#include "services/cloud/storage/retention.h"

namespace korvel::cloud::testing {
namespace {

class FleetTest : public CloudFixture {
 protected:
  FleetTest() { enrolled_client("acme", {"PC-01", "PC-02"}); }

  Reply push(const std::string& machine, const std::string& kind, const std::string& rows,
             const std::string& key) {
    return sync_push(service,
                     R"({"client_key": "acme", "machine_id": ")" + machine + R"(", "kind": ")" +
                         kind + R"(", "rows": )" + rows + R"(, "delete_first": true})",
                     key);
  }
  Reply push(const std::string& machine, const std::string& kind, const std::string& rows) {
    return push(machine, kind, rows, machine_key("acme", machine));
  }
  Reply enrol(const std::string& machine, const std::string& client = "acme") {
    const core::Json body = {{"client_key", client},
                             {"machine_id", machine},
                             {"enrolment_secret", client_keys[client].secret}};
    return enroll(service, core::dumps(body));
  }
  // A hosted-table write as the machine's agent sends it, through the key check.
  Reply rest_write(const std::string& machine, const std::string& table, const std::string& body) {
    const std::string apikey = client_keys["acme"].publishable;
    const auto caller =
        rest_client(service, {apikey, "Bearer " + apikey, machine_key("acme", machine)});
    if (const auto* refused = std::get_if<Reply>(&caller)) return *refused;
    return rest_insert(service, std::get<RestIdentity>(caller), table, {},
                       "resolution=merge-duplicates", body);
  }
  std::vector<std::string> column_of(const std::string& sql) {
    std::vector<std::string> out;
    for (const auto& r : db.query(sql)) out.push_back(store::value_text(r[0]));
    return out;
  }
  // Rows of the client in every table that has a client_key, but the audit trail.
  std::int64_t rows_left(const std::string& client) {
    const char* catalogue =
        db.dialect() == Dialect::sqlite
            ? "SELECT m.name FROM sqlite_master m, pragma_table_info(m.name) p WHERE m.type = "
              "'table' AND p.name = 'client_key'"
            : "SELECT table_name FROM information_schema.columns WHERE column_name = "
              "'client_key' AND table_schema = current_schema()";
    std::int64_t n = 0;
    for (const auto& r : db.query(catalogue)) {
      const std::string table = store::value_text(r[0]);
      if (table == "audit_log") continue;
      n += std::get<std::int64_t>(
          db.query("SELECT COUNT(*) FROM " + table + " WHERE client_key = ?", {client})[0][0]);
    }
    return n;
  }
};

TEST_P(FleetTest, ThreePcsOfOneClientKeepTheirLatestNightAndThePortalAddsThemUp) {
  enrolled_client("acme", {"PC-03"});
  enrolled_client("globex", {"G-01"});
  const std::vector<std::pair<std::string, std::string>> pcs = {
      {"acme", "PC-01"}, {"acme", "PC-02"}, {"acme", "PC-03"}, {"globex", "G-01"}};
  for (int night = 1; night <= 2; ++night) {
    for (const auto& [client, pc] : pcs) {
      const std::string tag = pc + "/" + std::to_string(night);
      const auto send = [&](const std::string& kind, const std::string& rows) {
        const Reply r = sync_push(service,
                                  core::dumps(core::Json{{"client_key", client},
                                                         {"machine_id", pc},
                                                         {"kind", kind},
                                                         {"rows", core::Json::parse(rows)},
                                                         {"delete_first", true}}),
                                  machine_key(client, pc));
        ASSERT_EQ(r.status, 200) << kind << " " << r.body;
      };
      send("clients", R"([{"client_key": ")" + client + R"(", "role": ")" + tag + R"("}])");
      send("app_usage", R"([{"app_name": "Excel", "minutes": 10, "tag": ")" + tag +
                            R"("}, {"app_name": "Outlook", "minutes": 5}])");
      send("patterns", R"([{"pattern_type": "rapid_switching", "confidence": 0.5}])");
      send("recommendations", R"([{"title": "Rec )" + tag + R"("}])");
      send("workflow_aggregates",
           R"([{"date": "2026-12-0)" + std::to_string(night) + R"(", "total_switches": 4}])");
      if (client == "acme") {
        ASSERT_EQ(rest_write(pc, "discovery_notes",
                             R"([{"client_key": "acme", "recommendation_id": 1, "question": "Q",
                                  "answer": ")" +
                                 tag + R"("}])")
                      .status,
                  201);
        ASSERT_EQ(rest_write(pc, "deep_dive_config",
                             R"([{"client_key": "acme", "app_name": "EXCEL.EXE"}])")
                      .status,
                  201);
      }
    }
    clock.advance(86400);
  }
  // Every PC's latest night, beside its colleagues' and apart from the other client's.
  for (const std::string pc : {"PC-01", "PC-02", "PC-03"}) {
    const auto rows = column_of(
        "SELECT row_json FROM pushed_rows WHERE client_key = 'acme' AND "
        "machine_id = '" +
        pc + "' AND kind = 'app_usage' ORDER BY id");
    ASSERT_EQ(rows.size(), 2u) << pc;
    EXPECT_NE(rows[0].find(pc + "/2"), std::string::npos) << rows[0];
    EXPECT_EQ(column_of("SELECT machine_id FROM discovery_notes WHERE machine_id = '" + pc +
                        "' AND answer LIKE '%" + pc + "/2%'")
                  .size(),
              1u);
  }
  const auto acme = gather_client(db, clock.now(), "acme");
  ASSERT_TRUE(acme);
  const core::Json fleet = fleet_json(*acme);
  EXPECT_EQ(fleet["totals"]["machines"], 3);
  EXPECT_EQ(fleet["totals"]["rows"]["app_usage"], 6);
  EXPECT_EQ(fleet["totals"]["rows"]["recommendations"], 3);
  EXPECT_EQ(fleet["totals"]["rows"]["clients"], 3);
  EXPECT_EQ(fleet["totals"]["app_minutes"], 45.0);
  EXPECT_EQ(fleet["totals"]["top_apps"][0],
            (core::Json{{"app_name", "Excel"}, {"minutes", 30.0}, {"machines", 3}}));
  ASSERT_EQ(fleet["machines"].size(), 3u);
  EXPECT_EQ(fleet["machines"][1]["machine_id"], "PC-02");
  EXPECT_EQ(fleet["machines"][1]["app_minutes"], 15.0);
  for (const auto& m : acme->machines) EXPECT_EQ(m.nights, 2) << m.machine_id;
  EXPECT_EQ(core::dumps(fleet).find("G-01"), std::string::npos);
  // Listed rows name the PC each came from.
  const RowPage recs = client_rows(db, "acme", "recommendations", 1);
  ASSERT_EQ(recs.rows.size(), 3u);
  EXPECT_EQ(recs.rows[0]["machine_id"], "PC-01");
  EXPECT_EQ(recs.rows[0]["title"], "Rec PC-01/2");
}

TEST_P(FleetTest, ALargePushIsStoredWholeInItsOrderWithItsRanks) {
  core::Json rows = core::Json::array();
  for (int i = 0; i < 1001; ++i)
    rows.push_back({{"app_name", "A" + std::to_string(i)}, {"minutes", i}});
  const Reply r = push("PC-01", "app_usage", core::dumps(rows));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(body_json(r.body)["upserted"], 1001);
  const auto names =
      column_of("SELECT row_json FROM pushed_rows WHERE kind = 'app_usage' ORDER BY id");
  ASSERT_EQ(names.size(), 1001u);
  EXPECT_EQ(body_json(names[1000])["app_name"], "A1000");
  EXPECT_EQ(column_of("SELECT row_json FROM pushed_rows WHERE rank_value = 500"),
            std::vector<std::string>{R"({"app_name": "A500", "minutes": 500})"});
}

TEST_P(FleetTest, ALargeMergedPushMergesAsRowByRowWouldOverSeveralStatements) {
  // 600 titles over two statements; each title twice in the push, the second adding a field.
  core::Json rows = core::Json::array();
  for (int i = 0; i < 1200; ++i) {
    core::Json row = {{"title", "T" + std::to_string(i % 600)}, {"pass", i / 600}};
    row[i < 600 ? "first" : "second"] = true;
    rows.push_back(std::move(row));
  }
  const auto merge = [&](const core::Json& r) {
    return sync_push(service,
                     core::dumps(core::Json{{"client_key", "acme"},
                                            {"machine_id", "PC-01"},
                                            {"kind", "recommendations"},
                                            {"rows", r}}),
                     machine_key("acme", "PC-01"));
  };
  const Reply r = merge(rows);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(body_json(r.body)["upserted"], 1200);
  ASSERT_EQ(merge(core::Json::array({{{"title", "T599"}, {"third", 3}}})).status, 200);
  ASSERT_EQ(push("PC-02", "recommendations", R"([{"title": "T599", "other": 1}])").status, 200);
  const auto stored = column_of(
      "SELECT row_json FROM pushed_rows WHERE kind = 'recommendations' AND machine_id = 'PC-01' "
      "ORDER BY id");
  ASSERT_EQ(stored.size(), 600u);
  EXPECT_EQ(body_json(stored[0]),
            (core::Json{{"title", "T0"}, {"pass", 1}, {"first", true}, {"second", true}}));
  EXPECT_EQ(body_json(stored[599]),
            (core::Json{
                {"title", "T599"}, {"pass", 1}, {"first", true}, {"second", true}, {"third", 3}}));
  EXPECT_EQ(column_of("SELECT row_json FROM pushed_rows WHERE machine_id = 'PC-02'"),
            std::vector<std::string>{R"({"title": "T599", "other": 1})"});
}

TEST_P(FleetTest, AnUpsertOfManyRowsStoresThemAsOneByOneWithAKeyTwiceAndColumnsThatDiffer) {
  core::Json rows = core::Json::array();
  for (int i = 0; i < 600; ++i) {
    rows.push_back({{"client_key", "acme"}, {"app_name", "app" + std::to_string(i)}});
  }
  rows.push_back({{"client_key", "acme"}, {"app_name", "app1"}, {"module", "excel"}});
  rows.push_back({{"client_key", "acme"}, {"app_name", "app2"}, {"module", "word"}});
  rows.push_back({{"client_key", "acme"}, {"app_name", "app2"}, {"module", "outlook"}});
  ASSERT_EQ(rest_write("PC-01", "deep_dive_config", core::dumps(rows)).status, 201);
  EXPECT_EQ(column_of("SELECT COUNT(*) FROM deep_dive_config"), std::vector<std::string>{"600"});
  EXPECT_EQ(column_of("SELECT app_name || '=' || module FROM deep_dive_config WHERE module IS "
                      "NOT NULL ORDER BY app_name"),
            (std::vector<std::string>{"app1=excel", "app2=outlook"}));
}

TEST_P(FleetTest, HostedTableKeysHoldPerMachineAndRowsCarryTheirMachine) {
  const std::string note =
      R"([{"client_key": "acme", "recommendation_id": 3, "question": "Q", "answer": "A1"}])";
  ASSERT_EQ(rest_write("PC-01", "discovery_notes", note).status, 201);
  ASSERT_EQ(rest_write("PC-02", "discovery_notes",
                       R"([{"client_key": "acme", "recommendation_id": 3, "question": "Q",
                            "answer": "A2"}])")
                .status,
            201);
  // The same machine's upsert updates its own note only.
  ASSERT_EQ(rest_write("PC-01", "discovery_notes",
                       R"([{"client_key": "acme", "recommendation_id": "3", "question": "Q",
                            "answer": "A1b"}])")
                .status,
            201);
  EXPECT_EQ(column_of("SELECT machine_id FROM discovery_notes ORDER BY id"),
            (std::vector<std::string>{"PC-01", "PC-02"}));
  EXPECT_EQ(column_of("SELECT machine_id FROM discovery_notes WHERE answer LIKE '%A1b%'"),
            std::vector<std::string>{"PC-01"});
  ASSERT_EQ(rest_write("PC-02", "sync_log", R"({"client_key": "acme", "success": true})").status,
            201);
  EXPECT_EQ(column_of("SELECT machine_id FROM sync_log"), std::vector<std::string>{"PC-02"});
  // The machine is the server's column: the agent can neither set nor read it.
  EXPECT_EQ(
      rest_write("PC-02", "sync_log", R"({"client_key": "acme", "machine_id": "PC-01"})").status,
      400);
}

TEST_P(FleetTest, AnEnrolmentUnderARunningMachinesIdWaitsUntilTheConsultantAdmitsIt) {
  const std::string running = machine_key("acme", "PC-01");
  const Reply second = enrol("PC-01");
  EXPECT_EQ(second.status, 409);
  EXPECT_EQ(body_json(second.body)["error"], "enrolment_pending");
  EXPECT_FALSE(body_json(second.body).contains("machine_key"));
  EXPECT_EQ(push("PC-01", "patterns", "[]", running).status, 200);
  const auto waiting = pending_enrolments(db, {"acme"});
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].machine_id, "PC-01");
  EXPECT_TRUE(waiting[0].admitted_at.empty());
  // Asking again does not let it in either.
  EXPECT_EQ(enrol("PC-01").status, 409);
  EXPECT_FALSE(admit_pending(db, clock, "acme", "PC-02"));

  // The reinstalled PC's way back: the consultant admits, its next enrolment replaces the key.
  ASSERT_TRUE(admit_pending(db, clock, "acme", "PC-01"));
  EXPECT_EQ(push("PC-01", "patterns", "[]", running).status, 200);
  const Reply admitted = enrol("PC-01");
  ASSERT_EQ(admitted.status, 200) << admitted.body;
  const std::string fresh = body_json(admitted.body)["machine_key"].get<std::string>();
  EXPECT_EQ(push("PC-01", "patterns", "[]", fresh).status, 200);
  EXPECT_EQ(push("PC-01", "patterns", "[]", running).status, 403);
  EXPECT_TRUE(pending_enrolments(db, {"acme"}).empty());
  // Admission is spent: a further enrolment waits again.
  EXPECT_EQ(enrol("PC-01").status, 409);
}

TEST_P(FleetTest, NewMachinesAndEnrolmentsAreCappedPerClientAndHour) {
  // Two enrolled by the fixture, one waiting (an attempt, no new machine).
  ASSERT_EQ(enrol("PC-01").status, 409);
  for (std::int64_t i = 2; i < kNewMachinesPerHour; ++i) {
    ASSERT_EQ(enrol("NEW-" + std::to_string(i)).status, 200) << i;
  }
  const Reply over = enrol("ONE-TOO-MANY");
  EXPECT_EQ(over.status, 429);
  EXPECT_EQ(body_json(over.body)["error"], "rate_limited");
  clock.advance(kEnrolmentWindowSeconds + 1);
  EXPECT_EQ(enrol("ONE-TOO-MANY").status, 200);

  // Attempts: exactly at the limit the next one is refused, whatever it asks for.
  clock.advance(kEnrolmentWindowSeconds + 1);
  for (std::int64_t i = 0; i < kEnrolmentAttemptsPerHour; ++i) {
    ASSERT_EQ(enrol("PC-01").status, 409) << i;
  }
  EXPECT_EQ(enrol("PC-01").status, 429);
  EXPECT_EQ(enrol("ANOTHER").status, 429);
}

TEST_P(FleetTest, MachineIdsOutsideAPcsNameAreRefusedAtEnrolment) {
  struct Case {
    std::string id;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"PC-07", true},
      {"Büro_Rechner 2.1", true},
      {"会計部-パソコン", true},
      {"ПК бухгалтерии", true},
      {std::string(kMaxMachineNameChars, 'x'), true},
      {std::string(kMaxMachineNameChars + 1, 'y'), false},
      {"PC-9. URGENT https://evil.example/x", false},
      {"PC\nSecond line", false},
      {"PC\xe2\x80\xa8Z", false},  // line separator
      {"mail@host", false},
      {"PC\xef\xbc\x8f"
       "x",
       false},  // fullwidth solidus
      {"", false},
  };
  for (const auto& c : cases) {
    const Reply r = enrol(c.id);
    EXPECT_EQ(r.status, c.accepted ? 200 : c.id.empty() ? 400 : 403) << c.id;
    if (!c.accepted && !c.id.empty()) {
      EXPECT_EQ(r.body, unknown_caller_reply().body) << c.id;
    }
  }
}

// The seam holds a request between its caller check and its write until released.
struct Held {
  std::promise<void> reached;
  std::promise<void> release;
};

TEST_P(FleetTest, APushAndAnEnrolmentPausedAcrossTheDeletionLeaveNothingBehind) {
  ASSERT_EQ(push("PC-01", "app_usage", R"([{"app_name": "Excel", "minutes": 3}])").status, 200);
  std::map<std::string, Held> held;
  held["push"];
  held["enrol"];
  service.before_write = [&](std::string_view endpoint) {
    auto it = held.find(std::string(endpoint));
    if (it == held.end()) return;
    it->second.reached.set_value();
    it->second.release.get_future().wait();
  };
  auto pushed = std::async(std::launch::async, [&] {
    return push("PC-01", "app_usage", R"([{"app_name": "Word", "minutes": 30}])");
  });
  auto enrolled = std::async(std::launch::async, [&] { return enrol("PC-03"); });
  held["push"].reached.get_future().wait();
  held["enrol"].reached.get_future().wait();

  delete_client_data(db, clock, "acme", {"admin", ""});
  held["push"].release.set_value();
  held["enrol"].release.set_value();

  EXPECT_EQ(pushed.get().status, 403);
  EXPECT_EQ(enrolled.get().status, 403);
  EXPECT_EQ(rows_left("acme"), 0);
}

TEST_P(FleetTest, ARevocationWinsOverAHostedTableWritePastItsCheck) {
  std::promise<void> reached;
  std::promise<void> release;
  service.before_write = [&](std::string_view endpoint) {
    if (endpoint != "rest") return;
    reached.set_value();
    release.get_future().wait();
  };
  auto written = std::async(std::launch::async, [&] {
    return rest_write("PC-02", "sync_log", R"({"client_key": "acme", "success": true})");
  });
  reached.get_future().wait();
  ASSERT_TRUE(revoke_machine(db, clock, "acme", "PC-02"));
  release.set_value();
  EXPECT_EQ(written.get().status, 403);
  EXPECT_EQ(column_of("SELECT machine_id FROM sync_log"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Backends, FleetTest, ::testing::ValuesIn(backends()), backend_name);

// A database as the build before per-machine rows wrote it: its rows all survive the opening.
class MigrationTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { KORVEL_SKIP_WITHOUT_BACKEND(GetParam()); }
  TempDir dir;
  TestDatabase test_db{GetParam(), dir.path()};
  std::unique_ptr<Database> database = open_database(test_db.location());
  Database& db = *database;
};

TEST_P(MigrationTest, RowsWithoutAMachineAreKeptAndGivenTheOneTheirClientPushedFrom) {
  const bool pg = db.dialect() == Dialect::postgres;
  const std::string id = pg ? "id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"
                            : "id INTEGER PRIMARY KEY AUTOINCREMENT";
  const std::string integer = pg ? "BIGINT" : "INTEGER";
  const std::string loose = pg ? " TEXT" : "";
  db.write([&](DbSession& s) {
    s.run("CREATE TABLE pushed_rows (" + id +
          ", client_key TEXT NOT NULL, kind TEXT NOT NULL, merge_key TEXT, machine_id TEXT NOT "
          "NULL, row_json TEXT NOT NULL, received_at TEXT NOT NULL)");
    s.run(
        "CREATE UNIQUE INDEX pushed_rows_merge ON pushed_rows (client_key, kind, merge_key) "
        "WHERE merge_key IS NOT NULL");
    s.run("CREATE TABLE pushes (" + id +
          ", client_key TEXT NOT NULL, machine_id TEXT NOT NULL, kind TEXT NOT NULL, row_count " +
          integer + " NOT NULL, delete_first " + integer + " NOT NULL, received_at TEXT NOT NULL)");
    s.run("CREATE TABLE discovery_notes (" + id + ", client_key TEXT NOT NULL, recommendation_id" +
          loose + " NOT NULL, question TEXT NOT NULL, answer" + loose +
          ", answered_by TEXT, client_updated_at" + loose +
          ", synced_at TEXT, UNIQUE (client_key, recommendation_id, question))");
    s.run("CREATE TABLE deep_dive_config (" + id +
          ", client_key TEXT NOT NULL, app_name TEXT NOT NULL, enabled " + integer +
          ", do_not_track " + integer + ", module TEXT, enabled_at" + loose + ", dnt_at" + loose +
          ", synced_at TEXT, UNIQUE (client_key, app_name))");
    s.run("CREATE TABLE sync_log (" + id +
          ", client_key TEXT NOT NULL, synced_at TEXT, tables TEXT, row_counts TEXT, "
          "duration_ms " +
          integer + ", success " + integer + ", error TEXT)");
    s.run("CREATE INDEX sync_log_client ON sync_log (client_key, id)");
    s.run(
        "INSERT INTO pushed_rows (client_key, kind, merge_key, machine_id, row_json, "
        "received_at) VALUES ('acme', 'clients', '', 'PC-01', '{}', 't'), ('acme', "
        "'app_usage', NULL, 'PC-01', '{}', 't'), ('globex', 'clients', '', 'G1', '{}', 't')");
    s.run(
        "INSERT INTO pushes (client_key, machine_id, kind, row_count, delete_first, "
        "received_at) VALUES ('acme', 'PC-01', 'clients', 1, 0, 't'), ('globex', 'G1', "
        "'clients', 1, 0, 't'), ('globex', 'G2', 'clients', 1, 0, 't')");
    const std::string three = pg ? "'3'" : "3";
    s.run("INSERT INTO discovery_notes (client_key, recommendation_id, question) VALUES ('acme', " +
          three + ", 'Q'), ('globex', " + three + ", 'Q'), ('initech', " + three + ", 'Q')");
    s.run(
        "INSERT INTO deep_dive_config (client_key, app_name) VALUES ('acme', 'EXCEL.EXE'), "
        "('globex', 'EXCEL.EXE')");
    s.run("INSERT INTO sync_log (client_key, success) VALUES ('acme', 1), ('acme', 0)");
  });

  create_cloud_schema(db);
  create_cloud_schema(db);  // opening again changes nothing
  const auto machines = [&](const std::string& table) {
    std::vector<std::string> out;
    for (const auto& r :
         db.query("SELECT client_key || ':' || machine_id FROM " + table + " ORDER BY id")) {
      out.push_back(store::value_text(r[0]));
    }
    return out;
  };
  // acme pushed from one PC only; globex from two, so its rows stay without a machine.
  EXPECT_EQ(machines("discovery_notes"),
            (std::vector<std::string>{"acme:PC-01", "globex:", "initech:"}));
  EXPECT_EQ(machines("deep_dive_config"), (std::vector<std::string>{"acme:PC-01", "globex:"}));
  EXPECT_EQ(machines("sync_log"), (std::vector<std::string>{"acme:PC-01", "acme:PC-01"}));
  EXPECT_EQ(machines("pushed_rows").size(), 3u);
  EXPECT_EQ(machines("pushes").size(), 3u);

  // The keys now hold per machine, and new rows continue after the kept ids.
  db.write([&](DbSession& s) {
    s.run(
        "INSERT INTO pushed_rows (client_key, kind, merge_key, machine_id, row_json, "
        "received_at) VALUES ('acme', 'clients', '', 'PC-02', '{}', 't')");
    s.run(
        "INSERT INTO discovery_notes (client_key, machine_id, recommendation_id, question) "
        "VALUES ('acme', 'PC-02', " +
        std::string(pg ? "'3'" : "3") + ", 'Q')");
  });
  EXPECT_EQ(machines("discovery_notes").back(), "acme:PC-02");
  EXPECT_EQ(std::get<std::int64_t>(db.query("SELECT MAX(id) FROM discovery_notes")[0][0]), 4);
}

INSTANTIATE_TEST_SUITE_P(Backends, MigrationTest, ::testing::ValuesIn(backends()), backend_name);

// A connection the database ended is replaced by one that names its statements afresh: the
// statements prepared on the old one do not exist on the new one.
TEST(StorageStatementCache, AReplacedPostgreSQLConnectionPreparesItsStatementsAgain) {
  const auto uri = postgres_test_uri();
  if (!uri) GTEST_SKIP() << "KORVEL_TEST_PG_URI is not set: PostgreSQL case skipped";
  auto db = open_postgres_database(*uri);
  const auto backend = [&] {
    return std::get<std::int64_t>(
        db->query("SELECT pg_backend_pid() + ? - ?", {std::int64_t{2}, std::int64_t{2}})
            .at(0)
            .at(0));
  };
  const std::int64_t first = backend();
  ASSERT_EQ(backend(), first);  // the same connection, its statement prepared
  open_postgres_database(*uri)->query("SELECT pg_terminate_backend(CAST(? AS INTEGER), 5000)",
                                      {first});
  std::optional<std::int64_t> after;
  for (int attempt = 0; attempt < 2 && !after; ++attempt) {
    try {
      after = backend();
    } catch (const korvel::store::DbError&) {
      // the ended connection's one failure
    }
  }
  ASSERT_TRUE(after.has_value());
  EXPECT_NE(*after, first);
}

}  // namespace
}  // namespace korvel::cloud::testing
