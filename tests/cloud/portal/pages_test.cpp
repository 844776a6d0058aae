// The overview, the client page and their JSON.
#include "portal_fixture.h"

namespace korvel::cloud::testing {
namespace {

TEST_P(PortalTest, ShowsEveryStoredValueAsText) {
  const std::string markup = "<b>x</b></script><script>alert(1)</script>";
  add_client(db, zoned, "k<1>", markup, std::nullopt, {"PC</td>"});
  push("k<1>", "PC</td>", "workflow_aggregates", aggregates("k<1>", 6, markup));
  push("k<1>", "PC</td>", "patterns",
       core::Json::array(
           {{{"pattern_type", markup}, {"description", markup}, {"confidence", 0.8}}}));
  push("k<1>", "PC</td>", "recommendations",
       core::Json::array({{{"title", markup}, {"recommendation", markup}}}));
  push("k<1>", "PC</td>", "clients", core::Json::array({{{"industry", markup}}}));
  ASSERT_EQ(rest_insert(zoned_service, "k<1>", "discovery_notes", {}, "",
                        core::dumps(core::Json{{"client_key", "k<1>"},
                                               {"recommendation_id", 1},
                                               {"question", markup},
                                               {"answer", markup}}))
                .status,
            201);
  for (const Reply& page :
       {portal_overview(zoned_service, everyone), portal_client(zoned_service, everyone, "k<1>")}) {
    EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(page.body.find("<b>"), std::string::npos);
    EXPECT_EQ(page.body.find("<script"), std::string::npos);
    EXPECT_EQ(page.body.find("</script"), std::string::npos);
    EXPECT_EQ(page.body.find("PC</td>"), std::string::npos);
    EXPECT_NE(page.body.find("&lt;b&gt;x&lt;/b&gt;&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.body.find("?key=k%3C1%3E"), std::string::npos);
    const auto csp = std::find_if(page.headers.begin(), page.headers.end(), [](const auto& h) {
      return h.first == "Content-Security-Policy";
    });
    ASSERT_NE(csp, page.headers.end());
    EXPECT_EQ(csp->second.rfind("default-src 'none'", 0), 0u);
  }
  // The client page holds every list, the answered note included.
  const std::string client = portal_client(zoned_service, everyone, "k<1>").body;
  EXPECT_GE(occurrences(client, "&lt;b&gt;x&lt;/b&gt;"), 6u);
  EXPECT_EQ(portal_client(zoned_service, everyone, "nobody").status, 404);
}

TEST_P(PortalTest, ChartsOnePointPerDayAndJsonCarriesTheSame) {
  zoned.set_local(local(12, 1, 9));
  add_client(db, zoned, "acme", std::string("Acme"), std::nullopt, {"PC"});
  push("acme", "PC", "workflow_aggregates", aggregates("acme", 30, "Excel"));
  push("acme", "PC", "patterns",
       core::Json::array({{{"pattern_type", "copy_paste"}, {"confidence", 0.5}},
                          {{"pattern_type", "copy_paste"}, {"confidence", 0.9}},
                          {{"pattern_type", "switching"}, {"confidence", 0.7}}}));
  ASSERT_EQ(rest_insert(zoned_service, "acme", "sync_log", {}, "",
                        R"({"client_key": "acme", "synced_at": "2026-12-01T08:00:00+00:00",
                            "success": true, "row_counts": {"patterns": "ok"},
                            "duration_ms": 1200})")
                .status,
            201);
  push("acme", "PC", "app_usage",
       core::Json::array(
           {{{"app_name", "<Excel>"}, {"minutes", 12}}, {{"app_name", "Word"}, {"minutes", 40}}}));
  const int days = 20;  // 30 days with every third one left out

  const std::string page = portal_overview(zoned_service, everyone).body;
  // Series 0 and 1 are drawn in both charts, series 2 (the third application) in one.
  for (const auto& [series, points] : {std::pair{0, 2 * days}, {1, 2 * days}, {2, days}}) {
    EXPECT_EQ(occurrences(page, "class=\"pt\" data-series=\"" + std::to_string(series) + "\""),
              static_cast<std::size_t>(points));
  }
  // Three series in the app chart: Excel, Word and Calc each have a point every day.
  EXPECT_EQ(occurrences(page, "class=\"pt\""), static_cast<std::size_t>(days * (2 + 3)));
  EXPECT_EQ(occurrences(page, "data-day=\"2026-11-03\""), 0u);
  EXPECT_EQ(occurrences(page, "data-day=\"2026-11-04\""), 5u);

  const core::Json json = body_json(portal_overview_json(zoned_service, everyone).body);
  EXPECT_EQ(json["total_clients"], 1);
  EXPECT_EQ(json["page"], 1);
  EXPECT_EQ(json["time_zone"], "UTC+01:00");
  const core::Json& c = json["clients"][0];
  EXPECT_EQ(c["client_key"], "acme");
  EXPECT_EQ(c["trends"]["days"].size(), static_cast<std::size_t>(days));
  EXPECT_EQ(c["trends"]["days"][0], (core::Json{{"date", "2026-11-01"},
                                                {"context_switches", 100.0},
                                                {"copy_events", 0.0},
                                                {"focus_minutes", 41.5},
                                                {"machines", 1}}));
  ASSERT_EQ(c["trends"]["top_apps"].size(), 3u);
  EXPECT_EQ(c["trends"]["top_apps"][0]["app_name"], "Excel");  // 20 × 30.5 minutes
  EXPECT_EQ(c["trends"]["top_apps"][0]["total_minutes"], 610.0);
  EXPECT_EQ(c["trends"]["top_apps"][1]["app_name"], "Word");
  EXPECT_EQ(c["trends"]["top_apps"][0]["minutes"].size(), static_cast<std::size_t>(days));
  ASSERT_EQ(c["pattern_groups"].size(), 2u);
  EXPECT_EQ(c["pattern_groups"][0]["pattern_type"], "copy_paste");
  EXPECT_EQ(c["pattern_groups"][0]["count"], 2);
  EXPECT_EQ(c["pattern_groups"][0]["max_confidence"], 0.9);
  EXPECT_EQ(c["last_sync"]["success"], true);
  EXPECT_EQ(c["last_sync"]["duration_ms"], 1200);
  EXPECT_EQ(c["machines"][0]["state"], "admitted");
  EXPECT_EQ(c["machines"][0]["last_push_at"], "2026-12-01T08:00:00+00:00");
  EXPECT_EQ(c["warnings"], core::Json::array());
  EXPECT_EQ(c["top_app_usage"],
            (core::Json::array({{{"app_name", "Word"}, {"minutes", 40.0}},
                                {{"app_name", "<Excel>"}, {"minutes", 12.0}}})));
  EXPECT_NE(page.find("Top applications: Word <span class=\"muted\">40 min</span> · &lt;Excel&gt;"),
            std::string::npos);

  const core::Json one = body_json(portal_client_json(zoned_service, everyone, "acme").body);
  EXPECT_EQ(one["client"]["client_key"], "acme");
  EXPECT_EQ(one["lists"]["workflow_aggregates"]["total"], days);
  EXPECT_EQ(one["lists"]["patterns"]["rows"][0]["confidence"], 0.9);
  EXPECT_EQ(one["lists"]["sync_log"]["rows"].size(), 1u);
  EXPECT_EQ(portal_client_json(zoned_service, everyone, "nobody").status, 404);
  EXPECT_EQ(one["client"]["accepts_unenrolled"], false);
}

TEST_P(PortalTest, AClientTakingUnenrolledMachinesIsAWarning) {
  add_client(db, clock, "acme", std::string("Acme"), std::nullopt, {"PC"});
  issue_keys("acme");
  EXPECT_EQ(portal_overview(zoned_service, everyone).body.find("accept-unenrolled on"),
            std::string::npos);
  ASSERT_TRUE(set_accepts_unenrolled(db, "acme", true));
  const std::string page = portal_overview(zoned_service, everyone).body;
  EXPECT_NE(page.find("<h2>Needs attention</h2>"), std::string::npos);
  EXPECT_EQ(occurrences(page, "accept-unenrolled on"), 2u);  // the list and the client's part
  EXPECT_NE(portal_client(zoned_service, everyone, "acme").body.find("accept-unenrolled on"),
            std::string::npos);
  const core::Json one = body_json(portal_client_json(zoned_service, everyone, "acme").body);
  EXPECT_EQ(one["client"]["accepts_unenrolled"], true);
}

TEST_P(PortalTest, NamesApplicationsAndPatternsAsTheReportDoes) {
  add_client(db, zoned, "acme", std::string("Acme"), std::nullopt, {"PC"});
  push("acme", "PC", "app_usage",
       core::Json::array({{{"app_name", "EXCEL.EXE"}, {"minutes", 50}},
                          {{"app_name", "ms-teams"}, {"minutes", 40}}}));
  push("acme", "PC", "workflow_aggregates", aggregates("acme", 3, "chrome"));
  push("acme", "PC", "patterns",
       core::Json::array({{{"pattern_type", "copy_paste_flow"}, {"confidence", 0.8}},
                          {{"pattern_type", "brand_new_kind"}, {"confidence", 0.4}}}));
  const std::string page = portal_overview(zoned_service, everyone).body;
  EXPECT_NE(page.find("Top applications: Microsoft Excel"), std::string::npos);
  EXPECT_NE(page.find("Microsoft Teams"), std::string::npos);
  EXPECT_NE(page.find("Google Chrome"), std::string::npos);  // the chart's legend
  EXPECT_EQ(page.find(">chrome<"), std::string::npos);
  EXPECT_NE(page.find("class=\"badge b-ctx\">Copy-Paste Flow<"), std::string::npos);
  EXPECT_EQ(page.find("copy_paste_flow"), std::string::npos);
  EXPECT_NE(page.find(">Brand New Kind<"), std::string::npos);
  // The JSON keeps the stored names for tools.
  const core::Json json = body_json(portal_overview_json(zoned_service, everyone).body);
  EXPECT_EQ(json["clients"][0]["pattern_groups"][0]["pattern_type"], "copy_paste_flow");
}

}  // namespace
}  // namespace korvel::cloud::testing

namespace korvel::cloud::testing {
namespace {

TEST_P(PortalTest, AListExportsAsCsvThatASpreadsheetReadsAsText) {
  add_client(db, zoned, "acme", std::string("Acme"), std::nullopt, {"PC"});
  add_client(db, zoned, "globex", std::string("Globex"), std::nullopt, {});
  push("acme", "PC", "patterns",
       core::Json::array(
           {{{"pattern_type", "copy_paste"}, {"confidence", 0.5}},
            {{"pattern_type", "=HYPERLINK(\"x\")"}, {"note", "a, \"quoted\"\nline"}}}));
  const Reply csv = export_client_list(zoned_service, everyone, "acme", "patterns");
  ASSERT_EQ(csv.status, 200) << csv.body;
  EXPECT_EQ(csv.content_type, "text/csv; charset=utf-8");
  const std::string head = csv.body.substr(0, csv.body.find("\r\n"));
  EXPECT_NE(head.find("pattern_type"), std::string::npos) << head;
  EXPECT_NE(head.find("note"), std::string::npos) << head;
  // A formula is written as text, quotes doubled and a line break kept inside its cell.
  EXPECT_NE(csv.body.find("\"'=HYPERLINK(\"\"x\"\")\""), std::string::npos) << csv.body;
  EXPECT_NE(csv.body.find("\"a, \"\"quoted\"\"\nline\""), std::string::npos) << csv.body;
  EXPECT_NE(csv.body.find(",0.5"), std::string::npos) << csv.body;
  bool named = false;
  for (const auto& [name, value] : csv.headers) {
    if (name == "Content-Disposition")
      named = value == "attachment; filename=\"acme-patterns.csv\"";
  }
  EXPECT_TRUE(named);

  // Someone who does not see the client, and a list that is not one, get nothing.
  const Viewer stranger{99, "someone@example.test", false, ""};
  EXPECT_EQ(export_client_list(zoned_service, stranger, "acme", "patterns").status, 404);
  EXPECT_EQ(export_client_list(zoned_service, everyone, "acme", "clients").status, 404);
  EXPECT_EQ(export_client_list(zoned_service, everyone, "nosuch", "patterns").status, 404);
}

}  // namespace
}  // namespace korvel::cloud::testing
