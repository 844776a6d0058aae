#include "services/cloud/overview_page.h"

#include <algorithm>

#include "core/html_escape.h"
#include "services/cloud/cloud_store.h"
#include "services/cloud/html.h"

namespace korvel::cloud {

namespace {

constexpr size_t kPatternsShown = 10;
constexpr size_t kAppsShown = 15;

// A stored JSON value as cell text: strings as they are, everything else in JSON form.
std::string cell(const core::Json& value) {
  if (value.is_string())
    return core::html_escape(value.get<std::string>(), core::HtmlContext::kAttribute);
  if (value.is_null()) return "";
  return core::html_escape(core::dumps(value), core::HtmlContext::kAttribute);
}

std::string field(const core::Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? std::string() : cell(*it);
}

struct LastSync {
  std::string synced_at;
  std::string status_html;
};

LastSync last_sync(Database& db, const std::string& client_key) {
  auto rows = db.query(
      "SELECT synced_at, success, error FROM sync_log WHERE client_key = ? "
      "ORDER BY id DESC LIMIT 1",
      {client_key});
  if (rows.empty()) return {"", "<span class=\"muted\">no sync yet</span>"};
  const auto* success = std::get_if<std::int64_t>(&rows[0][1]);
  std::string status =
      success && *success ? "<span class=\"ok\">ok</span>" : "<span class=\"bad\">errors</span>";
  const std::string error = store::value_text(rows[0][2]);
  if (!error.empty()) status += " — " + core::html_escape(error, core::HtmlContext::kAttribute);
  return {core::html_escape(store::value_text(rows[0][0]), core::HtmlContext::kAttribute), status};
}

std::string pipeline_text(Database& db, const std::string& client_key) {
  auto rows = db.query(
      "SELECT pipeline_enabled, audit_mode FROM client_runtime WHERE client_key = ?", {client_key});
  if (rows.empty()) return "not set";
  std::string out = "not set";
  if (const auto* on = std::get_if<std::int64_t>(&rows[0][0])) out = *on ? "on" : "paused";
  const std::string mode = store::value_text(rows[0][1]);
  if (!mode.empty())
    out += ", audit mode " + core::html_escape(mode, core::HtmlContext::kAttribute);
  return out;
}

}  // namespace

std::string render_overview(Database& db, std::size_t page) {
  const std::int64_t total = count_clients(db);
  std::string body;
  if (total == 0) {
    body += "<p class=\"muted\">No clients yet. Add one with: korvel-cloud add-client</p>";
    return html_page("Korvel engagements", body);
  }
  const std::size_t pages =
      static_cast<std::size_t>((total + kClientsPerPage - 1) / kClientsPerPage);
  if (page < 1) page = 1;
  if (page > pages) page = pages;
  const auto clients = list_clients_page(db, (page - 1) * kClientsPerPage, kClientsPerPage);
  std::string nav;
  if (pages > 1) {
    nav = "<p class=\"muted\">Clients " + std::to_string((page - 1) * kClientsPerPage + 1) + "–" +
          std::to_string((page - 1) * kClientsPerPage + clients.size()) + " of " +
          std::to_string(total);
    if (page > 1) nav += " · <a href=\"/?page=" + std::to_string(page - 1) + "\">previous</a>";
    if (page < pages) nav += " · <a href=\"/?page=" + std::to_string(page + 1) + "\">next</a>";
    nav += "</p>\n";
  }
  body += nav;

  body +=
      "<table><tr><th>Client</th><th>Client key</th><th>Machines</th><th>Pipeline</th>"
      "<th>Last sync</th><th>Status</th></tr>\n";
  for (const auto& client : clients) {
    const auto machines = list_machines(db, client.client_key);
    const auto revoked = std::count_if(machines.begin(), machines.end(),
                                       [](const MachineRecord& m) { return m.revoked; });
    const LastSync sync = last_sync(db, client.client_key);
    body += "<tr><td>" + core::html_escape(client.display_name, core::HtmlContext::kAttribute) +
            "</td><td>" + core::html_escape(client.client_key, core::HtmlContext::kAttribute) +
            "</td><td>" + std::to_string(machines.size() - static_cast<size_t>(revoked)) +
            " active, " + std::to_string(revoked) + " revoked</td><td>" +
            pipeline_text(db, client.client_key) + "</td><td>" + sync.synced_at + "</td><td>" +
            sync.status_html + "</td></tr>\n";
  }
  body += "</table>\n";

  for (const auto& client : clients) {
    const std::string title = client.display_name.empty() ? client.client_key : client.display_name;
    body += "<h2>" + core::html_escape(title, core::HtmlContext::kAttribute) + "</h2>\n";

    const auto profiles = top_dataset_rows(db, client.client_key, "clients", 1);
    if (!profiles.empty()) {
      const auto& p = profiles.front();
      body += "<p class=\"muted\">Industry: " + field(p, "industry") +
              " · Days monitored: " + field(p, "days_monitored") +
              " · Events: " + field(p, "total_events") + " · Version: " + field(p, "app_version") +
              " · Last synced: " + field(p, "last_synced") + "</p>\n";
    }

    const auto patterns = top_dataset_rows(db, client.client_key, "patterns", kPatternsShown);
    body += "<h3>Latest patterns</h3>\n";
    if (patterns.empty()) {
      body += "<p class=\"muted\">None received.</p>\n";
    } else {
      body +=
          "<table><tr><th>Type</th><th>Description</th><th>Confidence</th>"
          "<th>Detected</th></tr>\n";
      for (size_t i = 0; i < patterns.size() && i < kPatternsShown; ++i) {
        const auto& p = patterns[i];
        body += "<tr><td>" + field(p, "pattern_type") + "</td><td>" + field(p, "description") +
                "</td><td>" + field(p, "confidence") + "</td><td>" + field(p, "detected_at") +
                "</td></tr>\n";
      }
      body += "</table>\n";
    }

    const auto apps = top_dataset_rows(db, client.client_key, "app_usage", kAppsShown);
    body += "<h3>App usage</h3>\n";
    if (apps.empty()) {
      body += "<p class=\"muted\">None received.</p>\n";
    } else {
      body += "<table><tr><th>Application</th><th>Minutes</th></tr>\n";
      for (size_t i = 0; i < apps.size() && i < kAppsShown; ++i) {
        body += "<tr><td>" + field(apps[i], "app_name") + "</td><td>" + field(apps[i], "minutes") +
                "</td></tr>\n";
      }
      body += "</table>\n";
    }
  }
  body += nav;
  return html_page("Korvel engagements", body);
}

Reply overview(const Service& service, std::size_t page) {
  return html_reply(200, render_overview(service.db, page));
}

}  // namespace korvel::cloud
