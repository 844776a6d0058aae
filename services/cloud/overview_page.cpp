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

double number_field(const core::Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

std::vector<core::Json> dataset(const std::string& db_path, const std::string& client_key,
                                const char* kind) {
  std::vector<core::Json> rows;
  for (const auto& row : store::query(
           db_path,
           "SELECT row_json FROM pushed_rows WHERE client_key = ? AND kind = ? ORDER BY id",
           {client_key, std::string(kind)})) {
    auto parsed = core::parse_json(store::value_text(row[0]));
    if (parsed && parsed->is_object()) rows.push_back(std::move(*parsed));
  }
  return rows;
}

struct LastSync {
  std::string synced_at;
  std::string status_html;
};

LastSync last_sync(const std::string& db_path, const std::string& client_key) {
  auto rows = store::query(db_path,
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

std::string pipeline_text(const std::string& db_path, const std::string& client_key) {
  auto rows = store::query(
      db_path, "SELECT pipeline_enabled, audit_mode FROM client_runtime WHERE client_key = ?",
      {client_key});
  if (rows.empty()) return "not set";
  std::string out = "not set";
  if (const auto* on = std::get_if<std::int64_t>(&rows[0][0])) out = *on ? "on" : "paused";
  const std::string mode = store::value_text(rows[0][1]);
  if (!mode.empty())
    out += ", audit mode " + core::html_escape(mode, core::HtmlContext::kAttribute);
  return out;
}

}  // namespace

std::string render_overview(const std::string& db_path) {
  const auto clients = list_clients(db_path);
  std::string body;
  if (clients.empty()) {
    body += "<p class=\"muted\">No clients yet. Add one with: korvel-cloud add-client</p>";
    return html_page("Korvel engagements", body);
  }

  body +=
      "<table><tr><th>Client</th><th>Client key</th><th>Machines</th><th>Pipeline</th>"
      "<th>Last sync</th><th>Status</th></tr>\n";
  for (const auto& client : clients) {
    const auto machines = list_machines(db_path, client.client_key);
    const auto revoked = std::count_if(machines.begin(), machines.end(),
                                       [](const MachineRecord& m) { return m.revoked; });
    const LastSync sync = last_sync(db_path, client.client_key);
    body += "<tr><td>" + core::html_escape(client.display_name, core::HtmlContext::kAttribute) +
            "</td><td>" + core::html_escape(client.client_key, core::HtmlContext::kAttribute) +
            "</td><td>" + std::to_string(machines.size() - static_cast<size_t>(revoked)) +
            " active, " + std::to_string(revoked) + " revoked</td><td>" +
            pipeline_text(db_path, client.client_key) + "</td><td>" + sync.synced_at + "</td><td>" +
            sync.status_html + "</td></tr>\n";
  }
  body += "</table>\n";

  for (const auto& client : clients) {
    const std::string title = client.display_name.empty() ? client.client_key : client.display_name;
    body += "<h2>" + core::html_escape(title, core::HtmlContext::kAttribute) + "</h2>\n";

    const auto profiles = dataset(db_path, client.client_key, "clients");
    if (!profiles.empty()) {
      const auto& p = profiles.front();
      body += "<p class=\"muted\">Industry: " + field(p, "industry") +
              " · Days monitored: " + field(p, "days_monitored") +
              " · Events: " + field(p, "total_events") + " · Version: " + field(p, "app_version") +
              " · Last synced: " + field(p, "last_synced") + "</p>\n";
    }

    auto patterns = dataset(db_path, client.client_key, "patterns");
    std::stable_sort(patterns.begin(), patterns.end(), [](const auto& a, const auto& b) {
      return number_field(a, "confidence") > number_field(b, "confidence");
    });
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

    auto apps = dataset(db_path, client.client_key, "app_usage");
    std::stable_sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) {
      return number_field(a, "minutes") > number_field(b, "minutes");
    });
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
  return html_page("Korvel engagements", body);
}

Reply overview(const Service& service) { return html_reply(200, render_overview(service.db_path)); }

}  // namespace korvel::cloud
