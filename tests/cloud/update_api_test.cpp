#include "services/cloud/update_api.h"

#include "cloud_fixture.h"

namespace korvel::cloud::testing {
namespace {

class UpdateApiTest : public CloudFixture {
 protected:
  UpdateApiTest() {
    add_client(db, clock, "acme", std::string("Acme"), std::nullopt, {"M1"});
    set_setting(db, kAdminEmailSetting, "admin@consult.test");
  }
  core::Json notify(const std::string& client, const std::string& latest, int status = 200) {
    const Reply r = notify_update(service, R"({"client_key": ")" + client +
                                               R"(", "current_version": "3.0.0", )"
                                               R"("latest_version": ")" +
                                               latest +
                                               R"(", "download_url": "", "changelog_url": "", )"
                                               R"("changelog_summary": ""})");
    EXPECT_EQ(r.status, status) << r.body;
    return body_json(r.body);
  }
};

TEST_F(UpdateApiTest, OneNoticePerClientAndVersion) {
  EXPECT_EQ(core::dumps(notify("acme", "3.1.0")), R"({"ok": true, "notified": true})");
  EXPECT_EQ(core::dumps(notify("acme", "3.1.0")), R"({"ok": true, "skip": true})");
  EXPECT_EQ(notify("acme", "3.2.0")["notified"], true);
  const auto mails = outbox_messages();
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_NE(mails[0].find("To: admin@consult.test"), std::string::npos);
  EXPECT_NE(mails[0].find("version 3.1.0 is available"), std::string::npos);

  EXPECT_EQ(notify("initech", "3.1.0", 403)["error"], "unknown_client");
  EXPECT_EQ(notify_update(service, "{}").status, 400);
  EXPECT_EQ(notify_update(service, "not json").status, 400);
  EXPECT_EQ(outbox_messages().size(), 2u);
}

TEST_F(UpdateApiTest, ManifestIsServedOncePublished) {
  EXPECT_EQ(latest_manifest(service).status, 404);
  publish_release(db, {"3.1.0", std::string("https://example.test/korvel-3.1.0.exe"), std::nullopt,
                       std::string("2025-09-01")});
  const Reply r = latest_manifest(service);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(
      r.body,
      R"({"latest_version": "3.1.0", "download_url": "https://example.test/korvel-3.1.0.exe", )"
      R"("force_update_before": "2025-09-01"})");
  EXPECT_THROW(publish_release(db, {"", {}, {}, {}}), std::invalid_argument);
  EXPECT_EQ(latest_manifest(service).body, r.body);
}

TEST_F(UpdateApiTest, FallbackPagesLinkOnlyToWebAddresses) {
  publish_release(db, {"3.1.0<b>", std::string("javascript:alert(1)"),
                       std::string("https://example.test/changes?a=1&b=2"), std::nullopt});
  const Reply download = release_page(service, false);
  EXPECT_EQ(download.body.find("javascript:"), std::string::npos);
  EXPECT_NE(download.body.find("3.1.0&lt;b&gt;"), std::string::npos);
  EXPECT_NE(
      release_page(service, true).body.find("href=\"https://example.test/changes?a=1&amp;b=2\""),
      std::string::npos);
}

}  // namespace
}  // namespace korvel::cloud::testing
