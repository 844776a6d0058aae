#include "services/cloud/overview_page.h"

#include "cloud_fixture.h"
#include "services/cloud/push_api.h"
#include "services/cloud/rest_api.h"

namespace korvel::cloud::testing {
namespace {

class OverviewPageTest : public CloudFixture {};

TEST_F(OverviewPageTest, ShowsEachClientsSyncPatternsAndAppsEscaped) {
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

}  // namespace
}  // namespace korvel::cloud::testing
