// A client's PCs on its page and in its JSON: daily aggregates added up per date beside each
// machine's own, a profile, patterns and a last sync per machine, nights counted on the
// overview.
#include "portal_fixture.h"
#include "services/cloud/api/rest/access.h"

namespace korvel::cloud::testing {
namespace {

core::Json day(const std::string& date, int switches, const core::Json& minutes) {
  return {{"date", date},
          {"total_switches", switches},
          {"clipboard_events", 1},
          {"app_minutes", minutes}};
}

class FleetPageTest : public PortalTest {
 protected:
  FleetPageTest() {
    add_client(db, zoned, "acme", std::string("Acme"), std::nullopt, {"PC-01", "PC-02"});
    add_client(db, zoned, "globex", std::string("Globex"), std::nullopt, {"G-01"});
  }
  void SetUp() override {
    PortalTest::SetUp();
    if (IsSkipped()) return;
    push("acme", "PC-01", "clients",
         core::Json::array({{{"staff_role", "Accounts payable"}, {"total_events", 100}}}));
    push("acme", "PC-02", "clients",
         core::Json::array({{{"staff_role", "Order desk"}, {"total_events", 50}}}));
    push("acme", "PC-01", "workflow_aggregates",
         core::Json::array({day("2026-12-01", 4, {{"Excel", 10}}),
                            day("2026-12-02", 6, {{"Excel", 5}, {"Word", 2}})}));
    push("acme", "PC-02", "workflow_aggregates",
         core::Json::array(
             {day("2026-12-02", 10, {{"Excel", 1}}), day("2026-12-03", 3, {{"Outlook", 7}})}));
    push("acme", "PC-02", "patterns",
         core::Json::array({{{"pattern_type", "rapid_switching"}, {"confidence", 0.9}}}));
    push("acme", "PC-01", "patterns",
         core::Json::array({{{"pattern_type", "copy_paste_flow"}, {"confidence", 0.5}},
                            {{"pattern_type", "copy_paste_flow"}, {"confidence", 0.75}}}));
    push("acme", "PC-02", "recommendations", core::Json::array({{{"title", "Desk macro"}}}));
    push("acme", "PC-01", "recommendations", core::Json::array({{{"title", "Ledger import"}}}));
    push("acme", "PC-02", "app_usage",
         core::Json::array({{{"app_name", "Excel"}, {"minutes", 7}}}));
    push("acme", "PC-01", "app_usage",
         core::Json::array({{{"app_name", "Excel"}, {"minutes", 5}}}));
    push("globex", "G-01", "workflow_aggregates",
         core::Json::array({day("2026-12-02", 999, {{"Globex app", 999}})}));
    for (const std::string pc : {"PC-01", "PC-02"}) {
      const std::string body = R"({"client_key": "acme", "synced_at": "2026-12-0)" +
                               std::string(pc == "PC-01" ? "2" : "3") +
                               R"(T02:00:00+00:00", "success": )" +
                               (pc == "PC-01" ? "true" : "false") + "}";
      const auto caller = rest_client(
          zoned_service, {client_keys["acme"].publishable,
                          "Bearer " + client_keys["acme"].publishable, key_for("acme", pc)});
      ASSERT_TRUE(std::holds_alternative<RestIdentity>(caller));
      ASSERT_EQ(rest_insert(zoned_service, std::get<RestIdentity>(caller), "sync_log", {}, "", body)
                    .status,
                201);
    }
  }
};

TEST_P(FleetPageTest, DailyAggregatesAreAddedUpPerDateBesideEachMachinesOwn) {
  const auto acme = gather_client(db, zoned.now(), "acme");
  ASSERT_TRUE(acme);
  ASSERT_EQ(acme->days.size(), 3u);
  EXPECT_EQ(acme->days[1].date, "2026-12-02");
  EXPECT_EQ(acme->days[1].switches, 16.0);
  EXPECT_EQ(acme->days[1].copies, 2.0);
  EXPECT_EQ(acme->days[1].focus_minutes, 8.0);
  EXPECT_EQ(acme->days[1].machines, 2);
  // (PostgreSQL hands members back in its own order.)
  EXPECT_EQ(acme->days[1].app_minutes.size(), 2u);
  EXPECT_EQ(acme->days[1].app_minutes["Excel"], 6.0);
  EXPECT_EQ(acme->days[1].app_minutes["Word"], 2.0);
  EXPECT_EQ(acme->days[2].machines, 1);
  // Charted applications are ranked over the machines' sum.
  ASSERT_FALSE(acme->top_apps.empty());
  EXPECT_EQ(acme->top_apps[0].app, "Excel");
  EXPECT_EQ(acme->top_apps[0].total_minutes, 16.0);

  const core::Json json = body_json(portal_client_json(zoned_service, everyone, "acme").body);
  const core::Json& client = json["client"];
  EXPECT_EQ(client["trends"]["days"][1]["context_switches"], 16.0);
  EXPECT_EQ(client["trends"]["days"][1]["machines"], 2);
  EXPECT_EQ(client["top_app_usage"][0], (core::Json{{"app_name", "Excel"}, {"minutes", 12.0}}));
  const core::Json& fleet = json["fleet"];
  EXPECT_EQ(fleet["totals"]["days"][1]["focus_minutes"], 8.0);
  ASSERT_EQ(fleet["machines"].size(), 2u);
  EXPECT_EQ(fleet["machines"][0]["days"].size(), 2u);
  EXPECT_EQ(fleet["machines"][1]["days"][0]["context_switches"], 10.0);
  EXPECT_EQ(core::dumps(json).find("Globex app"), std::string::npos);
  // Keys the JSON had keep their place; the new ones come after.
  std::vector<std::string> keys;
  for (const auto& [key, value] : fleet["machines"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"machine_id", "rows", "app_minutes", "nights",
                                            "profile", "last_sync", "pattern_groups", "days"}));
  keys.clear();
  for (const auto& [key, value] : client["trends"]["days"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"date", "context_switches", "copy_events",
                                            "focus_minutes", "machines"}));

  const std::string page = portal_client(zoned_service, everyone, "acme").body;
  EXPECT_NE(page.find("Daily aggregates per machine"), std::string::npos);
  EXPECT_NE(page.find("<td>2026-12-02</td><td>7 min <span class=\"muted\">6 switches</span></td>"
                      "<td>1 min <span class=\"muted\">10 switches</span></td><td>8 min"),
            std::string::npos)
      << page;
}

TEST_P(FleetPageTest, EachMachineKeepsItsProfileSyncAndPatternsAndListsAreGroupedByMachine) {
  const core::Json json = body_json(portal_client_json(zoned_service, everyone, "acme").body);
  const core::Json& machines = json["fleet"]["machines"];
  ASSERT_EQ(machines.size(), 2u);
  EXPECT_EQ(machines[0]["profile"]["staff_role"], "Accounts payable");
  EXPECT_EQ(machines[1]["profile"]["staff_role"], "Order desk");
  EXPECT_EQ(machines[0]["last_sync"]["success"], true);
  EXPECT_EQ(machines[1]["last_sync"]["success"], false);
  EXPECT_EQ(machines[0]["pattern_groups"], core::Json::array({{{"pattern_type", "copy_paste_flow"},
                                                               {"count", 2},
                                                               {"max_confidence", 0.75},
                                                               {"mean_confidence", 0.625}}}));
  EXPECT_EQ(machines[1]["pattern_groups"][0]["pattern_type"], "rapid_switching");
  // Listed by machine, whatever order they arrived in.
  const core::Json& recs = json["lists"]["recommendations"]["rows"];
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0]["machine_id"], "PC-01");
  EXPECT_EQ(recs[1]["machine_id"], "PC-02");
  const core::Json& patterns = json["lists"]["patterns"]["rows"];
  ASSERT_EQ(patterns.size(), 3u);
  EXPECT_EQ(patterns[0]["confidence"], 0.75);
  EXPECT_EQ(patterns[2]["machine_id"], "PC-02");

  const std::string page = portal_client(zoned_service, everyone, "acme").body;
  EXPECT_NE(page.find("<tr><th>Role</th><td>Accounts payable</td><td>Order desk</td></tr>"),
            std::string::npos);
  EXPECT_NE(page.find("<h3>Desk macro</h3>\n<p class=\"rec-tags\"> <span class=\"muted\">on PC-02"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("Patterns per machine"), std::string::npos);

  // The overview: each machine's role, events added up, nights rather than requests.
  const std::string overview = portal_overview(zoned_service, everyone).body;
  EXPECT_NE(overview.find("Role: Accounts payable (PC-01), Order desk (PC-02)"), std::string::npos);
  EXPECT_NE(overview.find("Events: 150"), std::string::npos);
  EXPECT_EQ(overview.find("<th>Pushes</th>"), std::string::npos);
  const core::Json listed = body_json(portal_overview_json(zoned_service, everyone).body);
  for (const auto& c : listed["clients"]) {
    if (c["client_key"] == "acme") {
      EXPECT_EQ(c["nights"], 1);
    }
  }
}

TEST_P(FleetPageTest, NightsCountDatesNotRequests) {
  zoned.advance(86400);
  push("acme", "PC-01", "patterns", core::Json::array());
  push("acme", "PC-02", "patterns", core::Json::array());
  const auto acme = gather_client(db, zoned.now(), "acme");
  ASSERT_TRUE(acme);
  EXPECT_EQ(acme->nights, 2);
  for (const auto& m : acme->machines) EXPECT_EQ(m.nights, 2) << m.machine_id;
  EXPECT_GT(acme->machines[0].pushes, 2);
}

INSTANTIATE_TEST_SUITE_P(Backends, FleetPageTest, ::testing::ValuesIn(backends()), backend_name);

}  // namespace
}  // namespace korvel::cloud::testing
