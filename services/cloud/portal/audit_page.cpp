#include "core/timestamp.h"
#include "services/cloud/portal/html.h"
#include "services/cloud/portal/pages.h"

namespace korvel::cloud::portal {

namespace {

constexpr std::size_t kAuditRowsShown = 500;

std::string filter_input(const char* name, const char* label,
                         const std::optional<std::string>& value) {
  return std::string("<label>") + label + "<input name=\"" + name + "\" value=\"" +
         esc(value.value_or("")) + "\"></label>";
}

}  // namespace

storage::AuditFilter audit_filter(const std::function<std::string(const std::string&)>& param) {
  storage::AuditFilter f;
  const auto read = [&](const char* name) -> std::optional<std::string> {
    std::string v = param(name);
    if (v.empty()) return std::nullopt;
    return v.substr(0, 320);
  };
  f.actor = read("actor");
  f.action = read("action");
  f.client_key = read("client");
  f.since = read("since");
  f.limit = kAuditRowsShown;
  return f;
}

Reply portal_audit(const Service& service, const Viewer& viewer,
                   const storage::AuditFilter& filter) {
  if (!viewer.administrator) {
    return portal_html(404, "No such page", "<p><a href=\"/\">Back to the overview</a></p>",
                       viewer);
  }
  record_view(service, viewer, "", "audit");
  std::string body = "<form class=\"filters card\" method=\"get\" action=\"/audit\">" +
                     filter_input("actor", "Who", filter.actor) +
                     filter_input("action", "Action", filter.action) +
                     filter_input("client", "Client key", filter.client_key) +
                     filter_input("since", "Since (UTC, 2026-12-01)", filter.since) +
                     "<button type=\"submit\">Filter</button></form>\n";
  const auto records = storage::list_audit(service.db, filter);
  if (records.empty()) return portal_html(200, "Audit trail", body + "<p>No records.</p>", viewer);
  body +=
      "<table class=\"rows\"><tr><th>When (UTC)</th><th>Who</th><th>Action</th><th>Client</th>"
      "<th>Detail</th><th>Address</th></tr>\n";
  for (const auto& r : records) {
    body += "<tr><td>" + esc(r.at) + "</td><td>" + esc(r.actor) + "</td><td>" + esc(r.action) +
            "</td><td>" + esc(r.client_key) + "</td><td>" + esc(r.detail) + "</td><td>" +
            esc(r.address) + "</td></tr>\n";
  }
  body += "</table>\n<p class=\"muted\">The newest " + std::to_string(records.size()) +
          " records shown.</p>\n";
  return portal_html(200, "Audit trail", body, viewer);
}

Reply administrators_only(const Service& service, const Viewer& viewer, const Visit& visit) {
  storage::record_audit(service.db, {0, core::utc_timestamp(service.clock), viewer.email,
                                     "administrators_only", "", visit.path, visit.address});
  if (visit.wants_json)
    return runtime::error_reply(404, "not_found", "No such address on this server.");
  return portal_html(404, "No such page", "<p><a href=\"/\">Back to the overview</a></p>", viewer);
}

}  // namespace korvel::cloud::portal
