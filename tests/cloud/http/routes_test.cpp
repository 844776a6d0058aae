// Every route the server answers, walked anonymously, as an agent, as a consultant and as an
// administrator: each gets what its declared access level lets through, and the declared levels
// are the ones listed here, so a gate removed from a route fails this test.
#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <regex>
#include <set>
#include <string>

#include "cloud_fixture.h"
#include "core/utf8.h"
#include "main/admin_run.h"
#include "services/cloud/http/routes.h"
#include "services/cloud/portal/access.h"
#include "services/cloud/storage/audit.h"

namespace korvel::cloud::testing {
namespace {

using http::Access;
using http::Method;

const char* method_name(Method m) {
  switch (m) {
    case Method::get:
      return "GET";
    case Method::post:
      return "POST";
    case Method::put:
      return "PUT";
    case Method::patch:
      return "PATCH";
    case Method::del:
      return "DELETE";
  }
  return "?";
}

// The level every route must declare, written out apart from the route table.
const std::map<std::string, Access>& expected_levels() {
  static const std::map<std::string, Access> levels = {
      {"GET /", Access::consultant},
      {"GET /client", Access::consultant},
      {"GET /client/export.csv", Access::consultant},
      {"GET /portal/overview.json", Access::consultant},
      {"GET /portal/client.json", Access::consultant},
      {"POST /client/close", Access::administrator},
      {"POST /client/admit", Access::administrator},
      {"GET /audit", Access::administrator},
      {"GET /admin", Access::administrator},
      {"POST /admin/clients", Access::administrator},
      {"POST /admin/client", Access::administrator},
      {"POST /admin/machine", Access::administrator},
      {"POST /admin/people", Access::administrator},
      {"POST /admin/person", Access::administrator},
      {"GET /account", Access::consultant},
      {"POST /account/password", Access::consultant},
      {"POST /account/code", Access::consultant},
      {"GET /sign-in", Access::anyone},
      {"POST /sign-in", Access::anyone},
      {"POST /sign-in/code", Access::anyone},
      {"POST /sign-out", Access::anyone},
      {"GET /sign-in/forgot", Access::anyone},
      {"POST /sign-in/forgot", Access::anyone},
      {"GET /sign-in/reset", Access::anyone},
      {"POST /sign-in/reset", Access::anyone},
      {"GET /downloads/latest.json", Access::anyone},
      {"GET /downloads/korvel-9.9.9.msi", Access::anyone},
      {"GET /download", Access::anyone},
      {"GET /changelog", Access::anyone},
      {"POST /api/enroll.php", Access::anyone},
      {"POST /api/sync_push.php", Access::machine},
      {"POST /api/notify_update.php", Access::machine},
      {"POST /api/reauth_start.php", Access::machine},
      {"GET /api/reauth_start.php", Access::anyone},
      {"GET /reauth/claim", Access::anyone},
      {"POST /reauth/claim", Access::anyone},
      {"GET /rest/v1/sync_log", Access::machine},
      {"POST /rest/v1/sync_log", Access::machine},
      {"PUT /rest/v1/sync_log", Access::anyone},
      {"PATCH /rest/v1/sync_log", Access::anyone},
      {"DELETE /rest/v1/sync_log", Access::anyone},
  };
  return levels;
}

// A path that the route's pattern matches (its groups filled with a sample).
std::string sample_path(const http::Route& route) {
  const std::string pattern = route.pattern;
  if (pattern.find("rest/v1") != std::string::npos) return "/rest/v1/sync_log";
  if (pattern.find("downloads/(") != std::string::npos) return "/downloads/korvel-9.9.9.msi";
  return pattern;
}

class RouteGateTest : public CloudFixture {
 protected:
  void SetUp() override {
    CloudFixture::SetUp();
    if (IsSkipped()) return;
    enrolled_client("acme", {"M1"});
    add_client(db, clock, "globex", std::nullopt, std::nullopt, {});
    consultant_ = token_of("ann@consultancy.test", false);
    administrator_ = token_of("root@consultancy.test", true);
  }

  std::string token_of(const std::string& email, bool administrator) {
    EXPECT_EQ(run_admin(db, clock, {"add-user", email}, "a long enough password\n").status, 0);
    if (administrator) {
      EXPECT_EQ(run_admin(db, clock, {"make-admin", email}).status, 0);
    } else {
      EXPECT_EQ(run_admin(db, clock, {"set-access", email, "acme"}).status, 0);
    }
    const auto issued = run_admin(db, clock, {"issue-token", email, "--label", "walk"});
    EXPECT_EQ(issued.status, 0) << issued.err;
    return core::trim(issued.out.substr(issued.out.rfind(':') + 1));
  }

  enum class Role { anonymous, machine, consultant, administrator };

  httplib::Response walk(const http::Route& route, Role role) {
    httplib::Request req;
    req.method = method_name(route.method);
    req.path = sample_path(route);
    std::regex_match(req.path, req.matches, std::regex(route.pattern));
    req.remote_addr = "203.0.113.9";
    req.set_header("Host", "127.0.0.1:9");
    req.set_header("Content-Type", "application/json");
    // Names acme's machine, as its agent would; only the agent's own key proves it.
    req.body = R"({"client_key": "acme", "machine_id": "M1", "kind": "patterns", "rows": [],
                   "delete_first": true, "version": "9.9.9"})";
    if (req.path == "/client" || req.path == "/portal/client.json" ||
        req.path == "/client/export.csv") {
      req.params.emplace("key", "acme");
      req.params.emplace("list", "patterns");
    }
    if (req.path == "/rest/v1/sync_log") req.params.emplace("client_key", "eq.acme");
    if (req.path == "/api/reauth_start.php") {
      req.params.emplace("action", route.method == Method::get ? "check" : "start");
    }
    if (role == Role::machine) {
      req.set_header("X-Korvel-Machine-Key", machine_key("acme", "M1"));
      req.set_header("apikey", client_keys["acme"].publishable);
      req.set_header("Authorization", "Bearer " + client_keys["acme"].publishable);
    }
    if (role == Role::consultant) req.set_header("Authorization", "Bearer " + consultant_);
    if (role == Role::administrator) req.set_header("Authorization", "Bearer " + administrator_);
    httplib::Response res;
    http::serve_route(route, {service, dir.path() / "releases", accounts_}, req, res);
    return res;
  }

  std::size_t refusals_audited() {
    storage::AuditFilter filter;
    filter.action = "administrators_only";
    filter.limit = 1000;
    return storage::list_audit(db, filter).size();
  }

  portal::Accounts accounts_;
  std::string consultant_;
  std::string administrator_;
};

TEST_P(RouteGateTest, EveryRouteDeclaresTheLevelListedHere) {
  std::set<std::string> seen;
  for (const auto& route : http::routes()) {
    const std::string name = std::string(method_name(route.method)) + " " + sample_path(route);
    seen.insert(name);
    const auto it = expected_levels().find(name);
    ASSERT_NE(it, expected_levels().end()) << name << " is not listed here with its level";
    EXPECT_EQ(route.access, it->second) << name;
  }
  EXPECT_EQ(seen.size(), expected_levels().size());
}

TEST_P(RouteGateTest, EachRoleGetsWhatItsLevelLetsThrough) {
  for (const auto& route : http::routes()) {
    const std::string name = std::string(method_name(route.method)) + " " + sample_path(route);
    SCOPED_TRACE(name);
    const bool json = sample_path(route).rfind("/portal/", 0) == 0;
    const auto anonymous = walk(route, Role::anonymous);
    const bool sent_to_sign_in =
        json ? anonymous.status == 401 &&
                   anonymous.body.find("sign_in_required") != std::string::npos
             : anonymous.status == 303 && anonymous.get_header_value("Location") == "/sign-in";
    switch (route.access) {
      case Access::anyone:
        // Answered by its own handler (which may itself send a stranger to sign in).
        EXPECT_NE(anonymous.status, 500) << anonymous.body;
        break;
      case Access::machine:
        // Naming the client's machine is not enough: the machine's own key is.
        EXPECT_EQ(anonymous.status, 403) << anonymous.body;
        EXPECT_NE(walk(route, Role::machine).status, 403);
        break;
      case Access::consultant: {
        EXPECT_TRUE(sent_to_sign_in) << anonymous.status << " " << anonymous.body;
        // Past the gate: the page itself answers (a form without a session's token is refused
        // by the form's own check, 403).
        for (const Role role : {Role::consultant, Role::administrator}) {
          const auto admitted = walk(route, role);
          EXPECT_TRUE(admitted.status == 200 || admitted.status == 403)
              << admitted.status << " " << admitted.body;
        }
        break;
      }
      case Access::administrator: {
        EXPECT_TRUE(sent_to_sign_in) << anonymous.status << " " << anonymous.body;
        const std::size_t before = refusals_audited();
        const auto consultant = walk(route, Role::consultant);
        EXPECT_EQ(consultant.status, 404);
        EXPECT_EQ(refusals_audited(), before + 1) << "the gate, not the page, refused";
        const auto administrator = walk(route, Role::administrator);
        EXPECT_NE(administrator.status, 404) << administrator.body;
        EXPECT_EQ(refusals_audited(), before + 1);
        break;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, RouteGateTest, ::testing::ValuesIn(backends()), backend_name);

}  // namespace
}  // namespace korvel::cloud::testing
