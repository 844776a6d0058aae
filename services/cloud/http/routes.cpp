#include "services/cloud/http/routes.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "core/loopback.h"
#include "core/utf8.h"
#include "services/cloud/api/enroll.h"
#include "services/cloud/api/push.h"
#include "services/cloud/api/refresh.h"
#include "services/cloud/api/rest/access.h"
#include "services/cloud/api/rest/insert.h"
#include "services/cloud/api/rest/select.h"
#include "services/cloud/api/update.h"
#include "services/cloud/http/request_checks.h"
#include "services/cloud/portal/admission.h"
#include "services/cloud/portal/pages.h"

namespace korvel::cloud::http {

namespace {

using Ctx = RouteContext;
using Req = httplib::Request;
using Res = httplib::Response;

constexpr const char* kRestTable = R"(/rest/v1/([A-Za-z0-9_]+))";
// Only names of the form korvel-<version>.msi are served, so no request reaches outside the
// releases folder.
constexpr const char* kInstaller = R"(/downloads/([^/\\]+))";

portal::ListPages list_pages(const Req& req) {
  return portal::list_pages([&](const std::string& name) { return req.get_param_value(name); });
}

void method_not_allowed(const Ctx&, const Req& req, Res& res) {
  apply(refusal_for(req.path, 405, "method_not_allowed", "This method is not supported here."),
        res);
}

void bad_action(const Req& req, Res& res) {
  apply(refusal_for(req.path, 400, "bad_action", "action must be start or check."), res);
}

// What the portal's gate needs of a request. The proxy in front is trusted only from loopback:
// its X-Forwarded-Proto tells HTTPS and its X-Forwarded-For the person's address.
portal::Visit visit_of(const Req& req, bool json) {
  portal::Visit v;
  const bool via_proxy = core::is_loopback_host(req.remote_addr);
  v.cookie = req.get_header_value("Cookie");
  v.authorization = req.get_header_value("Authorization");
  v.origin = req.get_header_value("Origin");
  v.host = req.get_header_value("Host");
  v.https =
      via_proxy && core::to_lower(core::trim(req.get_header_value("X-Forwarded-Proto"))) == "https";
  std::string forwarded = req.get_header_value("X-Forwarded-For");
  if (const auto comma = forwarded.rfind(','); comma != std::string::npos) {
    forwarded = forwarded.substr(comma + 1);
  }
  forwarded = core::trim(forwarded);
  v.address = via_proxy && !forwarded.empty() ? forwarded : req.remote_addr;
  v.wants_json = json;
  v.path = req.path;
  return v;
}

// Only the body's fields: a password in a query string would reach the proxy's log.
portal::FormFields form_of(const Req& req) {
  httplib::Params params;
  if (req.get_header_value("Content-Type").find("application/x-www-form-urlencoded") == 0) {
    httplib::detail::parse_query_text(req.body, params);
  }
  portal::FormFields out;
  for (const auto& [name, value] : params) out.emplace(name, value);
  return out;
}

// The viewer the gate admitted. A route without a gate has none: its handler fails loudly
// rather than serve a page to anyone.
const portal::Viewer& viewer_of(const Ctx& c) {
  if (!c.viewer) throw std::logic_error("a portal page on a route without a gate");
  return *c.viewer;
}

bool is_json_route(const Route& route) {
  return std::string_view(route.pattern).rfind("/portal/", 0) == 0;
}

void overview(const Ctx& c, const Req& req, Res& res) {
  apply(portal::portal_overview(c.service, viewer_of(c),
                                portal::page_number(req.get_param_value("page")),
                                portal::overview_filter([&](const std::string& name) {
                                  return req.get_param_value(name);
                                })),
        res);
}

void client_page(const Ctx& c, const Req& req, Res& res) {
  apply(portal::portal_client(c.service, viewer_of(c), req.get_param_value("key"), list_pages(req),
                              req.get_param_value("print") == "1"),
        res);
}

void export_client_list(const Ctx& c, const Req& req, Res& res) {
  apply(portal::export_client_list(c.service, viewer_of(c), req.get_param_value("key"),
                                   req.get_param_value("list")),
        res);
}

void overview_json(const Ctx& c, const Req& req, Res& res) {
  apply(portal::portal_overview_json(c.service, viewer_of(c),
                                     portal::page_number(req.get_param_value("page"))),
        res);
}

void client_json(const Ctx& c, const Req& req, Res& res) {
  apply(portal::portal_client_json(c.service, viewer_of(c), req.get_param_value("key"),
                                   list_pages(req)),
        res);
}

void close_engagement(const Ctx& c, const Req& req, Res& res) {
  apply(portal::close_engagement_form(c.service, viewer_of(c), visit_of(req, false), form_of(req)),
        res);
}

void admit_enrolment(const Ctx& c, const Req& req, Res& res) {
  apply(portal::admit_enrolment_form(c.service, viewer_of(c), visit_of(req, false), form_of(req)),
        res);
}

void audit_page(const Ctx& c, const Req& req, Res& res) {
  apply(portal::portal_audit(c.service, viewer_of(c),
                             portal::audit_filter([&](const std::string& name) {
                               return req.get_param_value(name);
                             })),
        res);
}

void administration_page(const Ctx& c, const Req&, Res& res) {
  apply(portal::administration_page(c.service, viewer_of(c)), res);
}

// An administrator's form: the portal function that takes it, with the viewer, visit and fields.
template <auto form_handler>
void admin_form(const Ctx& c, const Req& req, Res& res) {
  apply(form_handler(c.service, viewer_of(c), visit_of(req, false), form_of(req)), res);
}

void account_page(const Ctx& c, const Req&, Res& res) {
  apply(portal::account_page(c.service, viewer_of(c)), res);
}

void change_password(const Ctx& c, const Req& req, Res& res) {
  apply(portal::change_password(c.service, c.accounts, viewer_of(c), visit_of(req, false),
                                form_of(req)),
        res);
}

void set_up_code(const Ctx& c, const Req& req, Res& res) {
  apply(portal::set_up_code(c.service, viewer_of(c), visit_of(req, false), form_of(req)), res);
}

void forgot_password_page(const Ctx&, const Req&, Res& res) {
  apply(portal::forgot_password_page(), res);
}

void mail_reset_link(const Ctx& c, const Req& req, Res& res) {
  apply(portal::mail_reset_link(c.service, visit_of(req, false), form_of(req)), res);
}

void reset_password_page(const Ctx& c, const Req& req, Res& res) {
  apply(portal::reset_password_page(c.service, req.get_param_value("t")), res);
}

void reset_password(const Ctx& c, const Req& req, Res& res) {
  apply(portal::reset_password(c.service, visit_of(req, false), form_of(req)), res);
}

void sign_in_page(const Ctx& c, const Req& req, Res& res) {
  apply(portal::sign_in_page(c.service, visit_of(req, false)), res);
}

void sign_in(const Ctx& c, const Req& req, Res& res) {
  apply(portal::sign_in(c.service, c.accounts, visit_of(req, false), form_of(req)), res);
}

void second_factor(const Ctx& c, const Req& req, Res& res) {
  apply(portal::second_factor(c.service, c.accounts, visit_of(req, false), form_of(req)), res);
}

void sign_out(const Ctx& c, const Req& req, Res& res) {
  apply(portal::sign_out(c.service, visit_of(req, false), form_of(req)), res);
}

void latest_manifest(const Ctx& c, const Req&, Res& res) {
  apply(api::latest_manifest(c.service), res);
}

void installer(const Ctx& c, const Req& req, Res& res) {
  const auto path = api::installer_path(c.releases_dir, req.matches[1].str());
  std::error_code ec;
  const auto size = path ? std::filesystem::file_size(*path, ec) : 0;
  auto file = path && !ec ? std::make_shared<std::ifstream>(*path, std::ios::binary) : nullptr;
  if (!file || !*file) {
    return apply(refusal_for(req.path, 404, "not_found", "No such installer on this server."), res);
  }
  res.set_header("Cache-Control", "no-cache");
  res.set_content_provider(static_cast<size_t>(size), "application/x-msi",
                           [file](size_t offset, size_t length, httplib::DataSink& sink) {
                             char buffer[64 * 1024];
                             file->seekg(static_cast<std::streamoff>(offset));
                             const auto n =
                                 static_cast<std::streamsize>(std::min(length, sizeof buffer));
                             file->read(buffer, n);
                             const auto got = file->gcount();
                             // A file cut short under us ends the reply instead of padding it.
                             if (got <= 0) return false;
                             return sink.write(buffer, static_cast<size_t>(got));
                           });
}

void download_page(const Ctx& c, const Req&, Res& res) {
  apply(api::release_page(c.service, false), res);
}

void changelog_page(const Ctx& c, const Req&, Res& res) {
  apply(api::release_page(c.service, true), res);
}

// The machine's proof of who it is; empty when not sent.
std::string machine_key(const Req& req) { return req.get_header_value("X-Korvel-Machine-Key"); }

void enroll(const Ctx& c, const Req& req, Res& res) {
  apply(api::enroll(c.service, req.body), res);
}

void push(const Ctx& c, const Req& req, Res& res) {
  apply(api::sync_push(c.service, req.body, machine_key(req)), res);
}

void notify_update(const Ctx& c, const Req& req, Res& res) {
  apply(api::notify_update(c.service, req.body, machine_key(req)), res);
}

void refresh_start(const Ctx& c, const Req& req, Res& res) {
  const std::string action = req.get_param_value("action");
  if (action == "start") {
    return apply(api::reauth_start(c.service, req.body, machine_key(req)), res);
  }
  if (action == "check") return method_not_allowed(c, req, res);
  bad_action(req, res);
}

void refresh_check(const Ctx& c, const Req& req, Res& res) {
  const std::string action = req.get_param_value("action");
  if (action == "check") return apply(api::reauth_check(c.service, req.get_param_value("t")), res);
  if (action == "start") return method_not_allowed(c, req, res);
  bad_action(req, res);
}

void refresh_link(const Ctx& c, const Req& req, Res& res) {
  apply(api::reauth_link_page(c.service, req.get_param_value("t")), res);
}

// Only the confirm button of the link's own page re-admits a machine.
void refresh_confirm(const Ctx& c, const Req& req, Res& res) {
  if (!same_origin(req, c.service.public_url)) {
    return apply(refusal_for(req.path, 403, "cross_origin",
                             "Confirm from the page the e-mailed link opens."),
                 res);
  }
  apply(api::reauth_claim(c.service, req.get_param_value("t")), res);
}

// The caller, from its keys, before anything of the request is read; nullopt when refused (the
// refusal is in `res`).
std::optional<api::rest::RestIdentity> rest_caller(const Ctx& c, const Req& req, Res& res) {
  auto caller = api::rest::rest_client(
      c.service,
      {req.get_header_value("apikey"), req.get_header_value("Authorization"), machine_key(req)});
  if (const auto* refused = std::get_if<runtime::Reply>(&caller)) {
    apply(*refused, res);
    return std::nullopt;
  }
  return std::get<api::rest::RestIdentity>(caller);
}

void rest_select(const Ctx& c, const Req& req, Res& res) {
  const auto caller = rest_caller(c, req, res);
  if (!caller) return;
  apply(api::rest::rest_select(c.service, caller->client_key, req.matches[1].str(),
                               query_params(req)),
        res);
}

void rest_insert(const Ctx& c, const Req& req, Res& res) {
  const auto caller = rest_caller(c, req, res);
  if (!caller) return;
  apply(api::rest::rest_insert(c.service, *caller, req.matches[1].str(), query_params(req),
                               req.get_header_value("Prefer"), req.body),
        res);
}

}  // namespace

const std::vector<Route>& routes() {
  using enum Access;
  static const std::vector<Route> table = {
      {Method::get, "/", consultant, overview},
      {Method::get, "/client", consultant, client_page},
      {Method::get, "/client/export.csv", consultant, export_client_list},
      {Method::get, "/portal/overview.json", consultant, overview_json},
      {Method::get, "/portal/client.json", consultant, client_json},
      {Method::post, "/client/close", administrator, close_engagement},
      {Method::post, "/client/admit", administrator, admit_enrolment},
      {Method::get, "/audit", administrator, audit_page},
      {Method::get, "/admin", administrator, administration_page},
      {Method::post, "/admin/clients", administrator, admin_form<portal::add_client_form>},
      {Method::post, "/admin/client", administrator, admin_form<portal::client_action_form>},
      {Method::post, "/admin/machine", administrator, admin_form<portal::machine_action_form>},
      {Method::post, "/admin/people", administrator, admin_form<portal::add_person_form>},
      {Method::post, "/admin/person", administrator, admin_form<portal::person_action_form>},
      {Method::get, "/account", consultant, account_page},
      {Method::post, "/account/password", consultant, change_password},
      {Method::post, "/account/code", consultant, set_up_code},
      {Method::get, "/sign-in", anyone, sign_in_page},
      {Method::post, "/sign-in", anyone, sign_in},
      {Method::post, "/sign-in/code", anyone, second_factor},
      {Method::post, "/sign-out", anyone, sign_out},
      {Method::get, "/sign-in/forgot", anyone, forgot_password_page},
      {Method::post, "/sign-in/forgot", anyone, mail_reset_link},
      {Method::get, "/sign-in/reset", anyone, reset_password_page},
      {Method::post, "/sign-in/reset", anyone, reset_password},
      {Method::get, "/downloads/latest.json", anyone, latest_manifest},
      {Method::get, kInstaller, anyone, installer},
      {Method::get, "/download", anyone, download_page},
      {Method::get, "/changelog", anyone, changelog_page},
      {Method::post, "/api/enroll.php", anyone, enroll},
      {Method::post, "/api/sync_push.php", machine, push},
      {Method::post, "/api/notify_update.php", machine, notify_update},
      {Method::post, "/api/reauth_start.php", machine, refresh_start},
      {Method::get, "/api/reauth_start.php", anyone, refresh_check},
      {Method::get, "/reauth/claim", anyone, refresh_link},
      {Method::post, "/reauth/claim", anyone, refresh_confirm},
      {Method::get, kRestTable, machine, rest_select},
      {Method::post, kRestTable, machine, rest_insert},
      {Method::put, kRestTable, anyone, method_not_allowed},
      {Method::patch, kRestTable, anyone, method_not_allowed},
      {Method::del, kRestTable, anyone, method_not_allowed},
  };
  return table;
}

void serve_route(const Route& route, const RouteContext& context, const Req& req, Res& res) {
  if (route.access != Access::consultant && route.access != Access::administrator) {
    return route.handler(context, req, res);
  }
  const portal::Visit visit = visit_of(req, is_json_route(route));
  auto who = portal::admit(context.service, visit);
  if (const auto* refused = std::get_if<runtime::Reply>(&who)) return apply(*refused, res);
  const auto& viewer = std::get<portal::Viewer>(who);
  if (route.access == Access::administrator && !viewer.administrator) {
    return apply(portal::administrators_only(context.service, viewer, visit), res);
  }
  RouteContext admitted = context;
  admitted.viewer = &viewer;
  route.handler(admitted, req, res);
}

}  // namespace korvel::cloud::http
