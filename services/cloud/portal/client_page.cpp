#include <algorithm>

#include "core/percent_encode.h"
#include "services/cloud/portal/admission.h"
#include "services/cloud/portal/fleet.h"
#include "services/cloud/portal/html.h"
#include "services/cloud/portal/lists.h"
#include "services/cloud/portal/pages.h"
#include "services/cloud/portal/text.h"
#include "services/cloud/runtime/page_shell.h"

namespace korvel::cloud::portal {

namespace {

constexpr std::size_t kColumnsShown = 14;

std::string cell(const core::Json& value) { return esc(cell_text(value)); }

// `grouped`: the rows come by machine and each machine's run gets a heading row.
std::string rows_table(const RowPage& rows, bool grouped) {
  if (rows.rows.empty()) return "<p class=\"muted\">None received.</p>\n";
  // The machine a row came from leads, so that it is never cut off with the later columns.
  std::vector<std::string> columns;
  for (const auto& row : rows.rows) {
    if (row.is_object() && row.contains("machine_id")) {
      columns.push_back("machine_id");
      break;
    }
  }
  for (const auto& row : rows.rows) {
    if (!row.is_object()) continue;
    for (const auto& [key, value] : row.items()) {
      if (key == "client_key") continue;
      if (columns.size() < kColumnsShown &&
          std::find(columns.begin(), columns.end(), key) == columns.end()) {
        columns.push_back(key);
      }
    }
  }
  std::string out = "<table class=\"rows\"><tr>";
  for (const auto& c : columns) out += "<th>" + esc(c) + "</th>";
  out += "</tr>\n";
  std::optional<std::string> machine;
  for (const auto& row : rows.rows) {
    if (grouped && row.is_object()) {
      const std::string id = value_text(row.value("machine_id", core::Json("")));
      if (id != machine) {
        out += "<tr class=\"group\"><th colspan=\"" + std::to_string(columns.size()) +
               "\">Machine " + esc(id) + "</th></tr>\n";
        machine = id;
      }
    }
    out += "<tr>";
    for (const auto& c : columns) {
      auto it = row.is_object() ? row.find(c) : row.end();
      out += "<td>" + (row.is_object() && it != row.end() ? cell(*it) : std::string()) + "</td>";
    }
    out += "</tr>\n";
  }
  return out + "</table>\n";
}

bool several_machines(const ClientPortal& c) {
  for (const auto& r : c.fleet_rows) {
    if (r.machine_id != c.fleet_rows.front().machine_id) return true;
  }
  return false;
}

}  // namespace

Reply portal_client(const Service& service, const Viewer& viewer, const std::string& client_key,
                    const ListPages& pages) {
  const core::Clock& clock = service.clock;
  const double now = clock.now();
  const bool visible = storage::client_visible(service.db, viewer.scope(), client_key);
  const auto client = visible ? gather_client(service.db, now, client_key) : std::nullopt;
  if (!client) {
    return portal_html(404, "No such client",
                       "<p>No client is registered under this key. "
                       "<a href=\"/\">Back to the overview</a></p>",
                       viewer);
  }
  record_view(service, viewer, client_key, "client");
  const std::string key_query = "key=" + core::percent_encode(client_key);
  const std::string name =
      client->client.display_name.empty() ? client_key : client->client.display_name;
  std::string body = "<p><a href=\"/\">← All engagements</a> · <a href=\"/portal/client.json?" +
                     esc(key_query) +
                     "\">JSON</a> · <span class=\"muted\">Times in the server's "
                     "local time (" +
                     esc(zone_label(clock, now)) + ")</span></p>\n";
  body += "<table class=\"profile\"><tr><th>Client key</th><td>" + esc(client_key) + "</td></tr>\n";
  if (!client->client.email.empty()) {
    body += "<tr><th>E-mail</th><td>" + esc(client->client.email) + "</td></tr>\n";
  }
  if (client->profiles.size() > 1) {
    body += profile_rows(*client);
  } else if (client->profile.is_object()) {
    for (const auto& [key, value] : client->profile.items()) {
      if (key == "client_key") continue;
      body += "<tr><th>" + esc(key) + "</th><td>" + cell(value) + "</td></tr>\n";
    }
  }
  body += "</table>\n";
  body += client_summary(clock, now, *client, true);
  body += fleet_html(clock, now, *client);
  body += pending_enrolments_html(viewer, *client);
  for (const auto& list : client_lists()) {
    auto it = pages.find(list.name);
    const RowPage rows =
        client_rows(service.db, client_key, list.name, it == pages.end() ? 1 : it->second);
    body += "<h2>" + list.title + " <span class=\"muted\">(" + std::to_string(rows.total) +
            ")</span></h2>\n";
    if (rows.total > 0) {
      body += "<p><a href=\"/client/export.csv?" + key_query + "&amp;list=" + list.name +
              "\">Export as CSV</a></p>\n";
    }
    const bool grouped =
        (list.name == "patterns" || list.name == "recommendations") && several_machines(*client);
    body += rows_table(rows, grouped);
    body += pager("/client?" + key_query + "&", list.name + "_page", rows.page, rows.pages);
  }
  body += close_form(viewer, *client);
  return portal_html(200, name, body, viewer);
}

}  // namespace korvel::cloud::portal
