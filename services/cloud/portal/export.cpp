// A client's list as a CSV file for spreadsheets: one column per field in the order the rows
// first name them. Text that a spreadsheet would run as a formula is prefixed with an
// apostrophe, since the rows come from the client's machines.
#include <algorithm>

#include "core/json_text.h"
#include "core/timestamp.h"
#include "services/cloud/portal/html.h"
#include "services/cloud/portal/lists.h"
#include "services/cloud/portal/pages.h"
#include "services/cloud/storage/audit.h"
#include "services/cloud/storage/clients.h"
#include "services/cloud/storage/users.h"

namespace korvel::cloud::portal {
namespace {

// More rows than any engagement holds in one list; the file stays bounded.
constexpr std::size_t kMaxExportRows = 100000;

std::string csv_cell(const core::Json& value) {
  std::string text;
  if (value.is_null()) return "";
  if (value.is_string()) {
    text = value.get<std::string>();
    if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos) {
      text = "'" + text;
    }
  } else {
    text = core::dumps(value);
  }
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// The key as a file name: letters, digits, dot, dash and underscore, anything else "_".
std::string file_part(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    out += plain ? c : '_';
  }
  return out.empty() ? "client" : out;
}

}  // namespace

Reply export_client_list(const Service& service, const Viewer& viewer,
                         const std::string& client_key, const std::string& list) {
  if (!storage::client_visible(service.db, viewer.scope(), client_key) ||
      !storage::find_client(service.db, client_key) || !find_client_list(list)) {
    return portal_html(404, "Nothing to export",
                       "<p>No such client or list. <a href=\"/\">Back to the overview</a></p>",
                       viewer);
  }
  const RowPage rows = client_rows(service.db, client_key, list, 1, kMaxExportRows);
  std::vector<std::string> columns;
  for (const auto& row : rows.rows) {
    if (!row.is_object()) continue;
    for (const auto& [name, value] : row.items()) {
      if (std::find(columns.begin(), columns.end(), name) == columns.end()) {
        columns.push_back(name);
      }
    }
  }
  std::string csv;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    csv += (i ? "," : "") + csv_cell(columns[i]);
  }
  csv += "\r\n";
  for (const auto& row : rows.rows) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const auto it = row.is_object() ? row.find(columns[i]) : row.end();
      csv += (i ? "," : "") + (it == row.end() ? std::string() : csv_cell(*it));
    }
    csv += "\r\n";
  }
  storage::record_audit(service.db,
                        {0, core::utc_timestamp(service.clock), viewer.email, "export", client_key,
                         list + " (" + std::to_string(rows.rows.size()) + " rows)", ""});
  Reply reply{200, "text/csv; charset=utf-8", csv, {}};
  reply.headers.emplace_back(
      "Content-Disposition",
      "attachment; filename=\"" + file_part(client_key) + "-" + list + ".csv\"");
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

}  // namespace korvel::cloud::portal
