#include "services/cloud/overview_page.h"

#include "cloud_fixture.h"
#include "services/cloud/push_api.h"
#include "services/cloud/rest_api.h"

namespace korvel::cloud::testing {
namespace {

class OverviewPageTest : public CloudFixture {};

TEST_P(OverviewPageTest, ShowsEachClientsSyncPatternsAndAppsEscaped) {
  const std::string evil = "<img src=x onerror=alert(1)>";
  add_client(db, clock, "acme", evil, std::nullopt, {"M1", "M2"});
  add_client(db, clock, "globex", std::string("Globex"), std::nullopt, {"G1"});
  revoke_machine(db, clock, "acme", "M2");
  set_runtime(db, clock, "acme", false, std::string("deepdive"));
  ASSERT_EQ(sync_push(service, R"({"client_key": "acme", "machine_id": "M1", "kind": "patterns",
      "rows": [{"pattern_type": "copy_paste_flow", "description": "Excel \u2192 <b>Outlook</b>",
                "confidence": 0.6},
               {"pattern_type": "rapid_switching", "description": "\"quoted\" & more",
                "confidence": 0.9}], "delete_first": true})")
                .status,
            200);
  ASSERT_EQ(sync_push(service, R"({"client_key": "acme", "machine_id": "M1", "kind": "app_usage",
      "rows": [{"app_name": "<Excel>", "minutes": 12}, {"app_name": "Word", "minutes": 40}],
      "delete_first": true})")
                .status,
            200);
  ASSERT_EQ(rest_insert(service, "sync_log", {}, "",
                        R"({"client_key": "acme", "synced_at": "2025-03-03T02:00:00+00:00",
                            "success": false, "error": "<b>failed</b>"})")
                .status,
            201);

  const std::string page = render_overview(db);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_EQ(page.find("<Excel>"), std::string::npos);
  for (const char* expected :
       {"&lt;img src=x onerror=alert(1)&gt;", "1 active, 1 revoked", "paused, audit mode deepdive",
        "2025-03-03T02:00:00+00:00", "&lt;b&gt;failed&lt;/b&gt;",
        "Excel \u2192 &lt;b&gt;Outlook&lt;/b&gt;", "&quot;quoted&quot; &amp; more", "&lt;Excel&gt;",
        "Globex", "no sync yet"}) {
    EXPECT_NE(page.find(expected), std::string::npos) << expected;
  }
  // Highest confidence and most minutes first.
  EXPECT_LT(page.find("rapid_switching"), page.find("copy_paste_flow"));
  EXPECT_LT(page.find(">Word<"), page.find("&lt;Excel&gt;"));
}

TEST_P(OverviewPageTest, PagesClientsAndReadsOnlyTheRowsItShows) {
  // One more client than two full pages hold.
  const int clients = static_cast<int>(2 * kClientsPerPage + 1);
  db.write([&](DbSession& s) {
    for (int i = 0; i < clients; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "c%03d", i);
      s.run("INSERT INTO clients (client_key, created_at) VALUES (?, 'x')", {std::string(key)});
    }
  });
  add_client(db, clock, "c000", std::nullopt, std::nullopt, {"M1"});
  // A large push: 5,000 patterns, of which the page shows the 10 most confident.
  std::string rows = "[";
  for (int i = 0; i < 5000; ++i) {
    rows += std::string(i ? ", " : "") + R"({"pattern_type": "p)" + std::to_string(i) +
            R"(", "confidence": )" + std::to_string((i * 7919) % 5000) + "}";
  }
  rows += "]";
  ASSERT_EQ(sync_push(service, R"({"client_key": "c000", "machine_id": "M1", "kind": "patterns",
                                   "rows": )" +
                                   rows + "}")
                .status,
            200);

  const std::string first = render_overview(db, 1);
  EXPECT_NE(first.find("Clients 1–25 of 51"), std::string::npos);
  EXPECT_NE(first.find("<h2>c024</h2>"), std::string::npos);
  EXPECT_EQ(first.find("<h2>c025</h2>"), std::string::npos);
  EXPECT_NE(first.find("href=\"/?page=2\">next"), std::string::npos);
  EXPECT_EQ(first.find("previous"), std::string::npos);
  // The top ten by confidence (4999 down to 4990), and nothing below them.
  for (int c = 4990; c < 5000; ++c) {
    EXPECT_NE(first.find("<td>" + std::to_string(c) + "</td>"), std::string::npos) << c;
  }
  EXPECT_EQ(first.find("<td>4989</td>"), std::string::npos);
  EXPECT_LT(first.size(), 64u * 1024u);

  const std::string last = render_overview(db, 3);
  EXPECT_NE(last.find("Clients 51–51 of 51"), std::string::npos);
  EXPECT_NE(last.find("<h2>c050</h2>"), std::string::npos);
  EXPECT_NE(last.find("href=\"/?page=2\">previous"), std::string::npos);
  EXPECT_EQ(last.find("next"), std::string::npos);
  // Past the end shows the last page.
  EXPECT_EQ(render_overview(db, 99), last);
}

INSTANTIATE_TEST_SUITE_P(Backends, OverviewPageTest, ::testing::ValuesIn(backends()), backend_name);

}  // namespace
}  // namespace korvel::cloud::testing
