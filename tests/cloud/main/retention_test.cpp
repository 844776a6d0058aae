// Closing an engagement, the purge on its date, the audit trail's age and the immediate delete,
// driven through the admin commands and the agent's endpoints on both engines.
#include <cmath>

#include "cloud_fixture.h"
#include "core/timestamp.h"
#include "main/admin_run.h"
#include "services/cloud/api/push.h"
#include "services/cloud/api/refresh.h"
#include "services/cloud/api/rest/insert.h"
#include "services/cloud/api/update.h"
#include "services/cloud/main/admin.h"
#include "services/cloud/storage/audit.h"
#include "services/cloud/storage/hosted_tables.h"
#include "services/cloud/storage/retention.h"
#include "services/cloud/storage/users.h"

namespace korvel::cloud::testing {
namespace {

constexpr double kDay = 24 * 3600.0;
// Pushed content that must never reach an audit record.
constexpr const char* kContent = "Quarterly close workbook";

using TableRows = std::map<std::string, std::int64_t>;

class RetentionTest : public CloudFixture {
 protected:
  RetentionTest() {
    set_setting(db, kAdminEmailSetting, "admin@consultancy.test");
    holding_data("acme", {"M1", "M2"});
    holding_data("globex", {"G1", "G2"});
  }

  using Result = AdminResult;
  Result admin(const std::vector<std::string>& args, const std::string& input = "") {
    return run_admin(db, clock, args, input);
  }

  Reply push(const std::string& client, const std::string& machine, bool delete_first = false) {
    return sync_push(service,
                     R"({"client_key": ")" + client + R"(", "machine_id": ")" + machine +
                         R"(", "kind": "patterns", "rows": [{"pattern_type": "copy_paste_flow",)" +
                         R"( "description": ")" + kContent + R"("}], "delete_first": )" +
                         (delete_first ? "true" : "false") + "}",
                     machine_key(client, machine));
  }
  Reply sync_log_row(const std::string& client) {
    return rest_insert(service, client, "sync_log", {}, "",
                       R"({"client_key": ")" + client +
                           R"(", "synced_at": "2025-06-15T10:00:00",)"
                           R"( "success": true})");
  }
  Reply notice(const std::string& client, const std::string& machine) {
    return notify_update(service,
                         R"({"client_key": ")" + client +
                             R"(", "current_version": "3.0.0", "latest_version": "3.1.0", )"
                             R"("download_url": "", "changelog_url": "", "changelog_summary": ""})",
                         machine_key(client, machine));
  }
  Reply refresh_link(const std::string& client, const std::string& machine) {
    return reauth_start(
        service, R"({"client_key": ")" + client + R"(", "machine_id": ")" + machine + R"("})",
        machine_key(client, machine));
  }

  // A client with rows in every kind of table the server keeps for one.
  void holding_data(const std::string& client, const std::vector<std::string>& machines) {
    enrolled_client(client, machines, "it@" + client + ".test");
    ASSERT_EQ(push(client, machines[0], true).status, 200);
    ASSERT_EQ(sync_push(service,
                        R"({"client_key": ")" + client + R"(", "machine_id": ")" + machines[0] +
                            R"(", "kind": "clients", "rows": [{"company": "x"}]})",
                        machine_key(client, machines[0]))
                  .status,
              200);
    ASSERT_EQ(sync_log_row(client).status, 201);
    ASSERT_EQ(rest_insert(service, client, "deep_dive_config", {}, "resolution=merge-duplicates",
                          R"({"client_key": ")" + client + R"(", "app_name": "excel"})")
                  .status,
              201);
    ASSERT_EQ(rest_insert(service, client, "discovery_notes", {}, "resolution=merge-duplicates",
                          R"({"client_key": ")" + client +
                              R"(", "recommendation_id": 1, "question": "How often?"})")
                  .status,
              201);
    set_runtime(db, clock, client, false, std::string("deepdive"));
    ASSERT_EQ(notice(client, machines[0]).status, 200);
    lapse_machine(db, client, machines[1]);
    ASSERT_EQ(push(client, machines[1]).status, 403);  // counted as refused
    ASSERT_EQ(refresh_link(client, machines[1]).status, 200);
    add_user(db, "viewer-" + client + "@consultancy.test", "hash", "2025-01-01T00:00:00+00:00");
    set_access(db, "viewer-" + client + "@consultancy.test", false, {client});
    record_audit(db, {0, core::utc_timestamp(clock), "viewer@consultancy.test", "view", client,
                      "client", ""});
  }

  // Rows per table of every table in the database's own catalogue with a client_key column
  // (the audit trail apart), so a table added later without purge support shows up here.
  TableRows rows_of(const std::string& client) {
    const char* catalogue =
        db.dialect() == Dialect::sqlite
            ? "SELECT m.name FROM sqlite_master m, pragma_table_info(m.name) p WHERE m.type = "
              "'table' AND p.name = 'client_key' ORDER BY m.name"
            : "SELECT table_name FROM information_schema.columns WHERE column_name = "
              "'client_key' AND table_schema = current_schema() ORDER BY table_name";
    TableRows out;
    for (const auto& r : db.query(catalogue)) {
      const std::string table = store::value_text(r[0]);
      if (table == "audit_log") continue;
      const auto count =
          db.query("SELECT COUNT(*) FROM " + table + " WHERE client_key = ?", {client})[0][0];
      out[table] = std::get<std::int64_t>(count);
    }
    return out;
  }
  // The tables still holding rows.
  static TableRows left(const TableRows& rows) {
    TableRows out;
    for (const auto& [table, count] : rows) {
      if (count) out[table] = count;
    }
    return out;
  }

  std::vector<AuditRecord> audit_of(const std::string& action) {
    AuditFilter f;
    f.action = action;
    return list_audit(db, f);
  }
};

TEST_P(RetentionTest, AClosedEngagementsMachinesWriteNothingAndAreNotSentToRefresh) {
  const TableRows before = rows_of("acme");
  for (const auto& [table, count] : before) {
    // Older databases' credential events move into the audit trail when opened.
    if (table == "engagement_closures" || table == "credential_events") continue;
    if (table == "pending_enrolments") continue;  // only while an enrolment waits
    EXPECT_GT(count, 0) << table << " holds no row of the fixture's client";
  }
  const std::size_t mails = outbox_messages().size();
  const Result closed = admin({"close", "acme"});
  ASSERT_EQ(closed.status, 0) << closed.err;

  struct Case {
    const char* write;
    std::function<Reply()> send;
    const char* error;  // "error" of the reply, or "code" of a hosted-table refusal
  };
  const std::vector<Case> cases = {
      {"push", [&] { return push("acme", "M1"); }, "engagement_closed"},
      {"replacing push", [&] { return push("acme", "M1", true); }, "engagement_closed"},
      {"hosted-table row", [&] { return sync_log_row("acme"); }, "42501"},
      {"update notice", [&] { return notice("acme", "M1"); }, "engagement_closed"},
      {"refresh link of a lapsed machine", [&] { return refresh_link("acme", "M2"); },
       "engagement_closed"},
      // A new machine learns nothing about the engagement: the unknown caller's refusal.
      {"enrolment of a new machine",
       [&] {
         return enroll(service, R"({"client_key": "acme", "machine_id": "M3", )"
                                R"("enrolment_secret": ")" +
                                    client_keys["acme"].secret + R"("})");
       },
       "auth_failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.write);
    const Reply r = c.send();
    EXPECT_EQ(r.status, 403);
    const auto body = body_json(r.body);
    EXPECT_EQ(body.contains("code") ? body["code"] : body["error"], c.error) << r.body;
    if (std::string(c.error) != "auth_failed") {
      EXPECT_EQ(r.body.find("auth_failed"), std::string::npos);
    }
  }
  TableRows expected = before;
  expected["engagement_closures"] = 1;
  EXPECT_EQ(rows_of("acme"), expected);
  EXPECT_EQ(outbox_messages().size(), mails);
  EXPECT_NE(log_text.str().find("push refused: the engagement of client acme is closed"),
            std::string::npos);

  // Other engagements are untouched; reopening takes the pushes again.
  EXPECT_EQ(push("globex", "G1").status, 200);
  ASSERT_EQ(admin({"reopen", "acme"}).status, 0);
  EXPECT_EQ(push("acme", "M1").status, 200);
  EXPECT_FALSE(engagement_closed(db, "acme"));
}

TEST_P(RetentionTest, ThePurgeDeletesEveryRowOfTheClosedClientOnItsDateAndNothingElse) {
  const TableRows acme = rows_of("acme");
  const TableRows globex = rows_of("globex");
  const Result closed = admin({"close", "acme"});  // the default: 90 days
  ASSERT_EQ(closed.status, 0) << closed.err;
  const auto closure = find_closure(db, "acme");
  ASSERT_TRUE(closure);
  EXPECT_EQ(closure->retention_days, 90);
  EXPECT_EQ(closure->delete_after,
            core::format_utc_timestamp(core::utc_from_epoch(std::floor(clock.now()) + 90 * kDay)));
  EXPECT_NE(closed.out.find("deleted from " + closure->delete_after), std::string::npos);
  const auto acme_closed = rows_of("acme");

  // One second before the date nothing goes; exactly on it, the purge deletes.
  clock.advance(90 * kDay - 1);
  const Result early = admin({"purge"});
  EXPECT_EQ(early.status, 0);
  EXPECT_NE(early.out.find("No closed engagement is due for deletion."), std::string::npos);
  EXPECT_EQ(rows_of("acme"), acme_closed);
  clock.advance(1);
  const Result due = admin({"purge"});
  ASSERT_EQ(due.status, 0) << due.err;
  EXPECT_NE(due.out.find("✓ Client acme deleted ("), std::string::npos) << due.out;
  EXPECT_EQ(left(rows_of("acme")), TableRows{});
  EXPECT_EQ(rows_of("globex"), globex);

  // One record of what went, counts per table only; the records before it stay.
  const auto purges = audit_of("purge");
  ASSERT_EQ(purges.size(), 1u);
  EXPECT_EQ(purges[0].client_key, "acme");
  EXPECT_EQ(purges[0].actor, "admin");
  EXPECT_NE(purges[0].detail.find("pushed_rows " + std::to_string(acme.at("pushed_rows"))),
            std::string::npos)
      << purges[0].detail;
  EXPECT_NE(purges[0].detail.find("clients 1"), std::string::npos);
  EXPECT_EQ(purges[0].detail.find(kContent), std::string::npos);
  EXPECT_EQ(audit_of("engagement_closed").size(), 1u);
  EXPECT_EQ(audit_of("view").size(), 2u);
  // Nothing is left to purge, and the deleted client's machines are strangers now.
  EXPECT_NE(admin({"purge"}).out.find("No closed engagement"), std::string::npos);
  EXPECT_EQ(audit_of("purge").size(), 1u);
  EXPECT_EQ(body_json(push("acme", "M1").body)["error"], "auth_failed");
}

TEST_P(RetentionTest, AuditRecordsAreKeptForAYearAndNoLonger) {
  const double now = clock.now();
  struct Case {
    const char* detail;
    double age;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"a year and a second old", kAuditRetentionDays * kDay + 1, false},
      {"exactly a year old", kAuditRetentionDays * kDay, true},
      {"a day old", kDay, true},
  };
  for (const auto& c : cases) {
    record_audit(db, {0, core::format_utc_timestamp(core::utc_from_epoch(now - c.age)), "admin",
                      "age_probe", "", c.detail, ""});
  }
  const PurgeReport report = purge_expired(db, clock, {"server", ""});
  EXPECT_EQ(report.audit_records_dropped, 1);
  std::set<std::string> left;
  for (const auto& r : audit_of("age_probe")) left.insert(r.detail);
  for (const auto& c : cases) EXPECT_EQ(left.count(c.detail), c.kept ? 1u : 0u) << c.detail;
  const auto trimmed = audit_of("audit_trimmed");
  ASSERT_EQ(trimmed.size(), 1u);
  EXPECT_EQ(trimmed[0].actor, "server");
  EXPECT_EQ(trimmed[0].detail, "1 record(s) older than 365 days");
}

TEST_P(RetentionTest, CloseReopenAndTheirMistakes) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Case> cases = {
      {{"close"}, 2},
      {{"close", "acme", "globex"}, 2},
      {{"close", "acme", "--retention-days", "0"}, 2},
      {{"close", "acme", "--retention-days", "3651"}, 2},
      {{"close", "acme", "--retention-days", "ninety"}, 2},
      {{"close", "initech"}, 1},
      {{"reopen", "acme"}, 1},
      {{"purge", "acme"}, 2},
      {{"delete-client"}, 2},
  };
  for (const auto& c : cases) {
    const Result r = admin(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.err;
  }
  EXPECT_FALSE(engagement_closed(db, "acme"));

  // The longest period is allowed; closing again keeps the first closing date and changes the
  // period.
  const std::string first = core::utc_timestamp(clock);
  ASSERT_EQ(admin({"close", "acme", "--retention-days", "3650"}).status, 0);
  clock.advance(kDay);
  const Result again = admin({"close", "acme", "--retention-days", "7"});
  ASSERT_EQ(again.status, 0) << again.err;
  const auto closure = find_closure(db, "acme");
  ASSERT_TRUE(closure);
  EXPECT_EQ(closure->closed_at, first);
  EXPECT_EQ(closure->delete_after,
            core::format_utc_timestamp(core::utc_from_epoch(clock.now() - kDay + 7 * kDay)));
  EXPECT_NE(admin({"show", "acme"}).out.find("Engagement: closed " + first), std::string::npos);
  EXPECT_NE(admin({"show", "globex"}).out.find("Engagement: open"), std::string::npos);
  EXPECT_EQ(audit_of("engagement_closed").size(), 2u);
}

TEST_P(RetentionTest, DeleteClientNeedsTheKeyTypedTwiceExactly) {
  const TableRows acme = rows_of("acme");
  const TableRows globex = rows_of("globex");
  for (const char* typed :
       {"", "acme\n", "acme\nacme2\n", "acme \nacme\n", "ACME\nacme\n", "acme\nglobex\n"}) {
    const Result r = admin({"delete-client", "acme"}, typed);
    EXPECT_EQ(r.status, 1) << "typed: " << typed;
    EXPECT_NE(r.err.find("nothing was deleted"), std::string::npos);
  }
  EXPECT_EQ(rows_of("acme"), acme);
  EXPECT_TRUE(audit_of("client_deleted").empty());

  // A Windows console ends lines with CR LF.
  const Result r = admin({"delete-client", "acme"}, "acme\r\nacme\r\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Type the client key to confirm: "), std::string::npos);
  EXPECT_NE(r.out.find("Type the client key again: "), std::string::npos);
  EXPECT_NE(r.out.find("✓ Client acme deleted ("), std::string::npos);
  EXPECT_EQ(left(rows_of("acme")), TableRows{});
  EXPECT_EQ(rows_of("globex"), globex);
  const auto deleted = audit_of("client_deleted");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].client_key, "acme");
  EXPECT_NE(deleted[0].detail.find("machines 2"), std::string::npos) << deleted[0].detail;
  EXPECT_EQ(deleted[0].detail.find(kContent), std::string::npos);

  const Result none = admin({"delete-client", "initech"}, "initech\ninitech\n");
  EXPECT_EQ(none.status, 0);
  EXPECT_NE(none.out.find("Nothing was stored for client initech."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, RetentionTest, ::testing::ValuesIn(backends()), backend_name);

}  // namespace
}  // namespace korvel::cloud::testing
