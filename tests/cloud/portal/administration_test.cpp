// Administration on the web: clients added with their keys shown once, uploads paused and
// resumed, the enrolment secret rotated, machines revoked and lapsed, people added with a
// mailed link to choose their password, their grants saved and their removal; every action a
// form of the signed-in administrator, audited under their name.
#include <regex>

#include "core/utf8.h"
#include "main/admin_run.h"
#include "portal_fixture.h"
#include "services/cloud/portal/access.h"
#include "services/cloud/storage/audit.h"
#include "services/cloud/storage/hosted_tables.h"
#include "services/cloud/storage/users.h"

namespace korvel::cloud::testing {
namespace {

constexpr const char* kPassword = "correct horse battery";

class AdministrationTest : public PortalTest {
 protected:
  void SetUp() override {
    PortalTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(
        run_admin(db, zoned, {"add-user", "root@consultancy.test"}, std::string(kPassword) + "\n")
            .status,
        0);
    ASSERT_EQ(run_admin(db, zoned, {"make-admin", "root@consultancy.test"}).status, 0);
    const Reply r = sign_in(zoned_service, shared, visit(),
                            {{"email", "root@consultancy.test"}, {"password", kPassword}});
    ASSERT_EQ(r.status, 303);
    for (const auto& [name, value] : r.headers) {
      if (name == "Set-Cookie") cookie_ = value.substr(0, value.find(';'));
    }
    auto who = admit(zoned_service, visit());
    ASSERT_TRUE(std::holds_alternative<Viewer>(who));
    root_ = std::get<Viewer>(who);
  }

  Visit visit() const {
    Visit v;
    v.cookie = cookie_;
    v.host = "portal.example";
    v.origin = "http://portal.example";
    v.address = "203.0.113.7";
    return v;
  }
  FormFields form(FormFields fields) const {
    fields["form_token"] = root_.form_token;
    return fields;
  }
  static std::string shown(const std::string& page, const std::string& label) {
    std::smatch m;
    return std::regex_search(page, m,
                             std::regex(label + R"(: <code class="key">([A-Za-z0-9_\-]+)</code>)"))
               ? m[1].str()
               : "";
  }
  int enrol(const std::string& client, const std::string& machine, const std::string& secret) {
    return enroll(zoned_service, R"({"client_key": ")" + client + R"(", "machine_id": ")" +
                                     machine + R"(", "enrolment_secret": ")" + secret + R"("})")
        .status;
  }
  std::vector<storage::AuditRecord> audited(const std::string& action) {
    storage::AuditFilter f;
    f.action = action;
    return storage::list_audit(db, f);
  }

  Accounts shared;
  std::string cookie_;
  Viewer root_;
};

TEST_P(AdministrationTest, AClientAddedOnTheWebGetsKeysShownOnceThatEnrolItsPcs) {
  const Reply added = add_client_form(
      zoned_service, root_, visit(),
      form({{"key", "initech"}, {"name", "Initech"}, {"email", "it@initech.example"}}));
  ASSERT_EQ(added.status, 200) << added.body;
  const std::string secret = shown(added.body, "Enrolment secret");
  ASSERT_EQ(secret.rfind("kes_", 0), 0u) << added.body;
  EXPECT_EQ(shown(added.body, "Publishable key").rfind("kpk_", 0), 0u);
  EXPECT_EQ(enrol("initech", "PC-1", secret), 200);
  // Shown once: the page afterwards holds no key.
  EXPECT_EQ(shown(administration_page(zoned_service, root_).body, "Enrolment secret"), "");
  ASSERT_EQ(audited("keys_issued").size(), 1u);
  EXPECT_EQ(audited("keys_issued")[0].actor, "root@consultancy.test");

  const struct {
    FormFields fields;
    const char* says;
  } refused[] = {
      {{{"key", "initech"}}, "exists already"},
      {{{"key", ""}}, "client key"},
      {{{"key", "ok-key"}, {"email", "no-at-sign"}}, "no @"},
  };
  for (const auto& c : refused) {
    const Reply r = add_client_form(zoned_service, root_, visit(), form(c.fields));
    EXPECT_EQ(r.status, 400) << c.says;
    EXPECT_NE(r.body.find(c.says), std::string::npos) << r.body;
  }
  Visit elsewhere = visit();
  elsewhere.origin = "https://evil.example";
  EXPECT_EQ(add_client_form(zoned_service, root_, elsewhere, form({{"key", "evil"}})).status, 403);
  EXPECT_EQ(add_client_form(zoned_service, root_, visit(), {{"key", "evil"}}).status, 403);
  EXPECT_FALSE(find_client(db, "evil"));
}

TEST_P(AdministrationTest, UploadsArePausedAndResumedAndTheSecretRotated) {
  const Reply added = add_client_form(zoned_service, root_, visit(), form({{"key", "initech"}}));
  const std::string old_secret = shown(added.body, "Enrolment secret");
  const auto pipeline = [&] {
    return storage::runtime_switches(db, {"initech"}).at(0).pipeline_enabled;
  };
  EXPECT_EQ(client_action_form(zoned_service, root_, visit(),
                               form({{"key", "initech"}, {"action", "pause"}}))
                .status,
            200);
  EXPECT_EQ(pipeline(), false);
  EXPECT_NE(administration_page(zoned_service, root_).body.find("Resume uploads"),
            std::string::npos);
  client_action_form(zoned_service, root_, visit(),
                     form({{"key", "initech"}, {"action", "resume"}}));
  EXPECT_EQ(pipeline(), true);

  const Reply rotated = client_action_form(zoned_service, root_, visit(),
                                           form({{"key", "initech"}, {"action", "rotate"}}));
  const std::string new_secret = shown(rotated.body, "Enrolment secret");
  ASSERT_FALSE(new_secret.empty()) << rotated.body;
  EXPECT_NE(enrol("initech", "PC-1", old_secret), 200);
  EXPECT_EQ(enrol("initech", "PC-1", new_secret), 200);
  EXPECT_EQ(audited("secret_rotation").at(0).actor, "root@consultancy.test");
  EXPECT_EQ(client_action_form(zoned_service, root_, visit(),
                               form({{"key", "nobody"}, {"action", "pause"}}))
                .status,
            404);
}

TEST_P(AdministrationTest, TheAuditPeriodIsSetFromTheWebLikeTheOtherSwitches) {
  add_client_form(zoned_service, root_, visit(), form({{"key", "initech"}}));
  const auto mode = [&] { return storage::runtime_switches(db, {"initech"}).at(0).audit_mode; };
  const auto set = [&](const Visit& v, FormFields fields) {
    fields["key"] = "initech";
    fields["action"] = "audit_mode";
    return client_action_form(zoned_service, root_, v, fields).status;
  };
  EXPECT_NE(administration_page(zoned_service, root_).body.find("Set audit period"),
            std::string::npos);
  Visit elsewhere = visit();
  elsewhere.origin = "https://evil.example";
  EXPECT_EQ(set(elsewhere, form({{"mode", "deepdive"}})), 403);
  EXPECT_EQ(set(visit(), {{"mode", "deepdive"}}), 403);  // no form token
  EXPECT_TRUE(audited("runtime_set").empty());

  EXPECT_EQ(set(visit(), form({{"mode", "deepdive"}})), 200);
  EXPECT_EQ(mode(), "deepdive");
  ASSERT_EQ(audited("runtime_set").size(), 1u);
  EXPECT_EQ(audited("runtime_set")[0].actor, "root@consultancy.test");
  EXPECT_EQ(audited("runtime_set")[0].client_key, "initech");
  EXPECT_EQ(audited("runtime_set")[0].detail, "audit mode deepdive");
  EXPECT_NE(
      administration_page(zoned_service, root_).body.find("<option value=\"deepdive\" selected>"),
      std::string::npos);
  EXPECT_EQ(set(visit(), form({{"mode", "weekly"}})), 400);
  EXPECT_EQ(mode(), "deepdive");
  EXPECT_EQ(set(visit(), form({{"mode", "none"}})), 200);
  EXPECT_EQ(mode(), "");
}

TEST_P(AdministrationTest, MachinesAreLapsedAndRevoked) {
  enrolled_client("initech", {"PC-1", "PC-2"});
  const auto act = [&](const std::string& machine, const std::string& action) {
    return machine_action_form(zoned_service, root_, visit(),
                               form({{"key", "initech"}, {"machine", machine}, {"action", action}}))
        .status;
  };
  EXPECT_EQ(act("PC-1", "lapse"), 200);
  EXPECT_EQ(machine_state(db, "initech", "PC-1"), MachineState::lapsed);
  EXPECT_EQ(act("PC-2", "revoke"), 200);
  EXPECT_EQ(machine_state(db, "initech", "PC-2"), MachineState::revoked);
  EXPECT_EQ(act("PC-9", "revoke"), 404);
  EXPECT_EQ(audited("revocation").at(0).client_key, "initech");
}

TEST_P(AdministrationTest, APersonAddedChoosesTheirPasswordFromTheMailedLink) {
  add_client(db, zoned, "acme", std::string("Acme"), std::nullopt, {});
  const Reply added =
      add_person_form(zoned_service, root_, visit(),
                      form({{"email", "Ann@Consultancy.test"}, {"clients", "acme"}}));
  ASSERT_EQ(added.status, 200) << added.body;
  const auto ann = storage::find_user(db, "ann@consultancy.test");
  ASSERT_TRUE(ann);
  EXPECT_FALSE(ann->administrator);
  EXPECT_EQ(storage::granted_clients(db, ann->id), std::vector<std::string>{"acme"});
  const auto mails = outbox_messages();
  ASSERT_EQ(mails.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(mails[0], m, std::regex(R"(/sign-in/reset\?t=(\S+))")));
  // Still good on the third day.
  zoned.advance(71 * 3600);
  const Reply chosen = reset_password(
      zoned_service, visit(),
      {{"t", m[1].str()}, {"new", "anns own passphrase"}, {"again", "anns own passphrase"}});
  EXPECT_EQ(chosen.status, 200) << chosen.body;
  EXPECT_EQ(sign_in(zoned_service, shared, visit(),
                    {{"email", "ann@consultancy.test"}, {"password", "anns own passphrase"}})
                .status,
            303);

  EXPECT_EQ(
      add_person_form(zoned_service, root_, visit(), form({{"email", "ann@consultancy.test"}}))
          .status,
      400);
  EXPECT_EQ(add_person_form(zoned_service, root_, visit(),
                            form({{"email", "bob@consultancy.test"}, {"clients", "nosuch"}}))
                .status,
            400);
  EXPECT_FALSE(storage::find_user(db, "bob@consultancy.test"));
}

TEST_P(AdministrationTest, GrantsAreSavedAndPeopleRemovedButNeverOneself) {
  add_client(db, zoned, "acme", std::string("Acme"), std::nullopt, {});
  add_person_form(zoned_service, root_, visit(), form({{"email", "ann@consultancy.test"}}));
  const auto person = [&](FormFields fields) {
    return person_action_form(zoned_service, root_, visit(), form(std::move(fields))).status;
  };
  EXPECT_EQ(person({{"email", "ann@consultancy.test"},
                    {"action", "grants"},
                    {"clients", "acme"},
                    {"administrator", "on"}}),
            200);
  EXPECT_TRUE(storage::find_user(db, "ann@consultancy.test")->administrator);
  EXPECT_EQ(person({{"email", "root@consultancy.test"}, {"action", "grants"}, {"clients", ""}}),
            400);
  EXPECT_TRUE(storage::find_user(db, "root@consultancy.test")->administrator);
  EXPECT_EQ(person({{"email", "root@consultancy.test"}, {"action", "remove"}}), 400);
  EXPECT_EQ(person({{"email", "ann@consultancy.test"}, {"action", "remove"}}), 200);
  EXPECT_FALSE(storage::find_user(db, "ann@consultancy.test"));
  EXPECT_EQ(audited("user_removed").at(0).actor, "root@consultancy.test");
}

INSTANTIATE_TEST_SUITE_P(Backends, AdministrationTest, ::testing::ValuesIn(backends()),
                         backend_name);

}  // namespace
}  // namespace korvel::cloud::testing
