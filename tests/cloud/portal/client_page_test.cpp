// The client page as people read it: display names and plain labels instead of stored
// identifiers, figures with units, recommendations as cards, long lists folded, the print
// version; and the overview's search and filter.
#include "portal_fixture.h"
#include "services/cloud/portal/pages.h"
#include "services/cloud/storage/hosted_tables.h"
#include "services/cloud/storage/retention.h"

namespace korvel::cloud::testing {
namespace {

class ClientPageTest : public PortalTest {
 protected:
  void seed() {
    add_client(db, zoned, "acme", std::string("Acme Ltd"), std::nullopt, {"PC-1"});
    push("acme", "PC-1", "app_usage",
         core::Json::array({{{"app_name", "QBW32.EXE"}, {"minutes", 95}},
                            {{"app_name", "saplogon"}, {"minutes", 40}}}));
    push("acme", "PC-1", "patterns",
         core::Json::array(
             {{{"pattern_type", "daily_sequence"},
               {"description", "Outlook, Excel, then SAP GUI around 9:00"},
               {"confidence", 0.82},
               {"detail", {{"apps", {"OUTLOOK.EXE", "EXCEL.EXE", "saplogon"}}, {"hour", 9}}},
               {"detected_at", "2026-11-03T09:14:22.123456"}},
              {{"pattern_type", "sap_tcode_loop"},
               {"description", "FB60 entered again and again"},
               {"confidence", 0.6}}}));
    push("acme", "PC-1", "recommendations",
         core::Json::array({{{"local_rowid", 7},
                             {"title", "Automate the ledger import"},
                             {"pattern_type", "daily_sequence"},
                             {"pattern_description", "Outlook, Excel, then SAP GUI"},
                             {"tool_suggestion", "A scheduled flow"},
                             {"time_saving_per_day", "12.5 min"},
                             {"complexity", "Low"},
                             {"recommendation", "Let a flow post the ledger."},
                             {"likely_processes", {"Ledger import"}},
                             {"confirmation_questions", {"Who runs it first?"}},
                             {"automation_scenarios", {"Posting from the mailbox"}},
                             {"priority_score", 8},
                             {"generated_at", "2026-11-04T10:00:00.250000"}}}));
    push("acme", "PC-1", "clients",
         core::Json::array({{{"client_name", "Acme Ltd"},
                             {"industry", "Freight"},
                             {"audit_week", 1},
                             {"days_monitored", 12},
                             {"total_events", 4500},
                             {"active_hours_per_day", 6.5},
                             {"last_synced", "2026-11-05T02:00:00.123456+00:00"},
                             {"date_range_first", "2026-11-01T08:59:01.5"}}}));
    ASSERT_EQ(rest_insert(zoned_service, "acme", "sync_log", {}, "",
                          R"({"client_key": "acme", "synced_at": "2026-11-05T02:00:00.654321+00:00",
                              "success": false, "tables": ["patterns", "app_usage"],
                              "row_counts": {"patterns": "ok", "app_usage": "failed"},
                              "duration_ms": 1800})")
                  .status,
              201);
  }
  const Viewer admin_with_forms{1, "admin@example.test", true, "form-token"};
};

TEST_P(ClientPageTest, ShowsDisplayNamesAndPlainLabelsNotStoredIdentifiers) {
  seed();
  const std::string page = portal_client(zoned_service, admin_with_forms, "acme").body;
  for (const char* raw :
       {"QBW32.EXE", "saplogon", "daily_sequence", "sap_tcode_loop", "Sap Tcode Loop",
        "local_rowid", "LOCAL_ROWID", "client_name", "row_counts", "{&quot;", ".123456", ".654321",
        ".250000", "&quot;ok&quot;", ">ok<", "1800 ms"}) {
    EXPECT_EQ(page.find(raw), std::string::npos) << raw;
  }
  for (const char* shown : {"QuickBooks",
                            "SAP GUI",
                            "1 h 35 min",
                            "Daily Sequence",
                            "SAP transaction loop",
                            "82%",
                            "Client name",
                            "days monitored",
                            "Week 1 · initial review",
                            "6.5 h",
                            "<span class=\"counter-value\">4500</span>",
                            "<article class=\"card rec\">",
                            "<h3>Automate the ledger import</h3>",
                            "12.5 min a day",
                            "Who runs it first?",
                            "<details class=\"evidence\">",
                            "failed: Application usage",
                            "1.8 s",
                            "2026-11-03 09:14",
                            "2026-11-05 03:00",
                            "Export as CSV",
                            "href=\"/client?key=acme&amp;print=1\"",
                            "action=\"/client/close\""}) {
    EXPECT_NE(page.find(shown), std::string::npos) << shown;
  }
  // Every list but the recommendations folds away.
  EXPECT_EQ(occurrences(page, "<details><summary>Show "), 4u);

  // The wire formats keep the stored names.
  const std::string json = portal_client_json(zoned_service, admin_with_forms, "acme").body;
  for (const char* raw : {"QBW32.EXE", "daily_sequence", "local_rowid", "\"hour\": 9"}) {
    EXPECT_NE(json.find(raw), std::string::npos) << raw;
  }
  EXPECT_NE(export_client_list(zoned_service, admin_with_forms, "acme", "app_usage")
                .body.find("QBW32.EXE"),
            std::string::npos);
}

TEST_P(ClientPageTest, ThePrintVersionOpensEverySectionAndCarriesNoForms) {
  seed();
  const std::string page = portal_client(zoned_service, admin_with_forms, "acme", {}, true).body;
  EXPECT_EQ(occurrences(page, "<details open><summary>"), 4u);
  EXPECT_EQ(page.find("<details><summary>"), std::string::npos);
  EXPECT_NE(page.find("<details class=\"evidence\" open>"), std::string::npos);
  EXPECT_EQ(page.find("action=\"/client/close\""), std::string::npos);
  EXPECT_EQ(page.find("Export as CSV"), std::string::npos);
  EXPECT_NE(page.find("Print it with your browser"), std::string::npos);
  EXPECT_NE(page.find("@media print"), std::string::npos);
}

TEST_P(ClientPageTest, TheOverviewFiltersByNameStateAndWarnings) {
  add_client(db, zoned, "acme", std::string("Acme Ltd"), std::nullopt, {"A-1"});
  add_client(db, zoned, "globex", std::string("Globex"), std::nullopt, {"G-1"});
  add_client(db, zoned, "initech", std::string("Initech"), std::nullopt, {"I-1"});
  add_client(db, zoned, "umbrella", std::string("Umbrella"), std::nullopt, {"U-1"});
  push("acme", "A-1", "app_usage", core::Json::array({{{"app_name", "Excel"}, {"minutes", 5}}}));
  push("globex", "G-1", "app_usage", core::Json::array());
  push("umbrella", "U-1", "app_usage", core::Json::array());
  storage::set_runtime(db, zoned, "globex", false, std::nullopt);
  ASSERT_TRUE(storage::close_engagement(db, zoned, "umbrella", 30, {"root", ""}));

  const struct {
    const char* q;
    const char* state;
    const char* warnings;
    std::vector<std::string> shown;
    const char* count;  // the "N of M" text, or "" when no filter applies
  } cases[] = {
      {"", "", "", {"acme", "globex", "initech", "umbrella"}, ""},
      {"ACME", "", "", {"acme"}, "1 of 4 clients"},
      {"  lob ", "", "", {"globex"}, "1 of 4 clients"},
      {"", "active", "", {"acme"}, "1 of 4 clients"},
      {"", "paused", "", {"globex"}, "1 of 4 clients"},
      {"", "pending", "", {"initech"}, "1 of 4 clients"},
      {"", "closed", "", {"umbrella"}, "1 of 4 clients"},
      {"", "", "1", {"umbrella"}, "1 of 4 clients"},
      {"e", "paused", "", {"globex"}, "1 of 4 clients"},
      {"", "bogus", "", {"acme", "globex", "initech", "umbrella"}, ""},
      {"", "", "yes", {"acme", "globex", "initech", "umbrella"}, ""},
      {"acme", "paused", "", {}, "0 of 4 clients"},
  };
  for (const auto& c : cases) {
    const FormFields params{{"q", c.q}, {"state", c.state}, {"warnings", c.warnings}};
    const OverviewFilter filter = overview_filter([&](const std::string& name) {
      auto it = params.find(name);
      return it == params.end() ? std::string() : it->second;
    });
    const std::string page = portal_overview(zoned_service, everyone, 1, filter).body;
    std::vector<std::string> shown;
    for (const char* key : {"acme", "globex", "initech", "umbrella"}) {
      if (page.find("<tr><td><a href=\"/client?key=" + std::string(key) + "\">") !=
          std::string::npos) {
        shown.push_back(key);
      }
    }
    EXPECT_EQ(shown, c.shown) << c.q << " " << c.state << " " << c.warnings;
    if (*c.count) {
      EXPECT_NE(page.find(c.count), std::string::npos) << c.q << " " << c.state;
    } else {
      EXPECT_EQ(page.find(" of 4 clients"), std::string::npos) << c.state << c.warnings;
    }
    EXPECT_EQ(page.find("No client matches") != std::string::npos, c.shown.empty());
  }
}

TEST_P(ClientPageTest, TheFilterIsReadSafelyAndEchoedEscaped) {
  add_client(db, zoned, "acme", std::string("Acme"), std::nullopt, {"A-1"});
  const std::string typed = "\"><script>alert(1)</script>";
  const FormFields params{{"q", typed + std::string(300, 'x')}, {"state", "paused\"><b>"}};
  const OverviewFilter filter = overview_filter([&](const std::string& name) {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
  });
  EXPECT_EQ(filter.state, "");
  EXPECT_EQ(filter.name.size(), 200u);
  const std::string page = portal_overview(zoned_service, everyone, 1, filter).body;
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find("value=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;xx"),
            std::string::npos);
  EXPECT_NE(page.find("No client matches these filters."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, ClientPageTest, ::testing::ValuesIn(backends()), backend_name);

}  // namespace
}  // namespace korvel::cloud::testing
