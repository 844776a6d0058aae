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
constexpr std::size_t kCellChars = 400;

std::string cell(const core::Json& value) {
  std::string text = value_text(value);
  if (text.size() > kCellChars) {
    // Cut on a character boundary.
    std::size_t cut = kCellChars;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut) + "…";
  }
  return esc(text);
}

std::string rows_table(const RowPage& rows) {
  if (rows.rows.empty()) return "<p class=\"muted\">None received.</p>\n";
  std::vector<std::string> columns;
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
  for (const auto& row : rows.rows) {
    out += "<tr>";
    for (const auto& c : columns) {
      auto it = row.is_object() ? row.find(c) : row.end();
      out += "<td>" + (row.is_object() && it != row.end() ? cell(*it) : std::string()) + "</td>";
    }
    out += "</tr>\n";
  }
  return out + "</table>\n";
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
  if (client->profile.is_object()) {
    for (const auto& [key, value] : client->profile.items()) {
      if (key == "client_key") continue;
      body += "<tr><th>" + esc(key) + "</th><td>" + cell(value) + "</td></tr>\n";
    }
  }
  body += "</table>\n";
  body += client_summary(clock, now, *client, true);
  body += fleet_html(*client);
  body += pending_enrolments_html(viewer, *client);
  body += close_form(viewer, *client);
  for (const auto& list : client_lists()) {
    auto it = pages.find(list.name);
    const RowPage rows =
        client_rows(service.db, client_key, list.name, it == pages.end() ? 1 : it->second);
    body += "<h2>" + list.title + " <span class=\"muted\">(" + std::to_string(rows.total) +
            ")</span></h2>\n";
    body += rows_table(rows);
    body += pager("/client?" + key_query + "&", list.name + "_page", rows.page, rows.pages);
  }
  return portal_html(200, name, body, viewer);
}

}  // namespace korvel::cloud::portal
