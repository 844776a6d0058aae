#include <algorithm>

#include "core/percent_encode.h"
#include "services/cloud/portal/admission.h"
#include "services/cloud/portal/fleet.h"
#include "services/cloud/portal/html.h"
#include "services/cloud/portal/labels.h"
#include "services/cloud/portal/list_views.h"
#include "services/cloud/portal/lists.h"
#include "services/cloud/portal/pages.h"
#include "services/cloud/portal/text.h"
#include "services/cloud/runtime/page_shell.h"

namespace korvel::cloud::portal {

namespace {

bool several_machines(const ClientPortal& c) {
  for (const auto& r : c.fleet_rows) {
    if (r.machine_id != c.fleet_rows.front().machine_id) return true;
  }
  return false;
}

// A profile number added up (`sum`) or the largest over the machines' profiles.
std::optional<double> profile_number(const ClientPortal& c, const char* key, bool sum) {
  std::optional<double> out;
  const auto take = [&](const core::Json& p) {
    auto it = p.is_object() ? p.find(key) : p.end();
    if (it == p.end() || !it->is_number()) return;
    const double v = it->get<double>();
    out = !out ? v : sum ? *out + v : std::max(*out, v);
  };
  if (c.profiles.empty()) take(c.profile);
  for (const auto& p : c.profiles) take(p.value);
  return out;
}

std::string counter(const std::string& value, const std::string& label) {
  return "<div class=\"card counter\"><span class=\"counter-value\">" + value +
         "</span><span class=\"counter-label\">" + label + "</span></div>";
}

// The figures at the head of the page, as the report opens with them.
std::string counters(const ClientPortal& c) {
  std::int64_t admitted = 0;
  for (const auto& m : c.machines) admitted += m.state == MachineState::admitted;
  double minutes = 0;
  std::int64_t recommendations = 0;
  std::int64_t patterns = 0;
  for (const auto& r : c.fleet_rows) {
    minutes += r.minutes;
    if (r.kind == "recommendations") recommendations += r.rows;
    if (r.kind == "patterns") patterns += r.rows;
  }
  std::string out = "<div class=\"counters\">";
  out +=
      counter(std::to_string(admitted), admitted == 1 ? "machine admitted" : "machines admitted");
  out += counter(std::to_string(c.nights), c.nights == 1 ? "night of data" : "nights of data");
  if (const auto days = profile_number(c, "days_monitored", false)) {
    out += counter(number_text(*days), *days == 1 ? "day monitored" : "days monitored");
  }
  if (const auto events = profile_number(c, "total_events", true)) {
    out += counter(number_text(*events), "events recorded");
  }
  out += counter(minutes_text(minutes), "time in the top applications");
  out += counter(std::to_string(patterns), patterns == 1 ? "pattern found" : "patterns found");
  out += counter(std::to_string(recommendations),
                 recommendations == 1 ? "recommendation" : "recommendations");
  return out + "</div>\n";
}

// The fields the page shows elsewhere or that mean nothing to a reader.
bool shown_in_profile(const std::string& key) {
  for (const char* skip : {"client_key", "synced_at", "last_synced", "total_events",
                           "events_captured", "days_monitored", "machine_id"}) {
    if (key == skip) return false;
  }
  return true;
}

std::string profile_value(const core::Clock& clock, const std::string& key,
                          const core::Json& value) {
  if (key == "audit_week" && value.is_number()) {
    return value.get<double>() == 2 ? "Week 2 · deep dive" : "Week 1 · initial review";
  }
  if (key == "active_hours_per_day" && value.is_number()) {
    return number_text(value.get<double>()) + " h";
  }
  if (key == "app_version") return "v" + esc(plain_text(value));
  if (value.is_string()) return esc(stored_time_text(clock, value.get<std::string>()));
  return esc(plain_text(value));
}

std::string engagement_card(const core::Clock& clock, const std::string& client_key,
                            const ClientPortal& c) {
  std::string out =
      "<dl class=\"facts\"><div><dt>Client key</dt><dd>" + esc(client_key) + "</dd></div>";
  if (!c.client.email.empty()) {
    out += "<div><dt>IT contact</dt><dd>" + esc(c.client.email) + "</dd></div>";
  }
  if (c.profiles.size() > 1)
    return "<div class=\"card\">" + out + "</dl>\n" + "<table class=\"profile\">" +
           profile_rows(clock, c) + "</table></div>\n";
  if (c.profile.is_object()) {
    for (const auto& [key, value] : c.profile.items()) {
      if (!shown_in_profile(key) || plain_text(value).empty()) continue;
      out += "<div><dt>" + esc(field_label(key)) + "</dt><dd>" + profile_value(clock, key, value) +
             "</dd></div>";
    }
  }
  return "<div class=\"card\">" + out + "</dl></div>\n";
}

// Long lists fold away; recommendations stay open, as the report shows them.
std::string folded(const std::string& list, const RowPage& rows, const std::string& html,
                   bool print) {
  if (list == "recommendations" || rows.rows.empty()) return html;
  const std::string what = rows.total == 1 ? "the one row"
                                           : "the " + std::to_string(rows.rows.size()) + " rows" +
                                                 (rows.pages > 1 ? " of this page" : "");
  return std::string("<details") + (print ? " open" : "") + "><summary>Show " + what +
         "</summary>\n" + html + "</details>\n";
}

}  // namespace

Reply portal_client(const Service& service, const Viewer& viewer, const std::string& client_key,
                    const ListPages& pages, bool print) {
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
  record_view(service, viewer, client_key, print ? "client (print)" : "client");
  const std::string key_query = "key=" + core::percent_encode(client_key);
  const std::string name =
      client->client.display_name.empty() ? client_key : client->client.display_name;
  std::string body =
      "<p class=\"page-links\"><a href=\"/\">← All engagements</a> · " +
      (print ? "<a href=\"/client?" + esc(key_query) + "\">Back to the page</a>"
             : "<a class=\"print\" href=\"/client?" + esc(key_query) + "&amp;print=1\">Print</a>") +
      " · <a href=\"/portal/client.json?" + esc(key_query) +
      "\">JSON</a> · <span class=\"muted\">Times in the server's local time (" +
      esc(zone_label(clock, now)) + ")</span></p>\n";
  if (print) {
    body +=
        "<p class=\"notice screen-only\" role=\"status\">The print version: every section is "
        "open. Print it with your browser (Ctrl+P), or save it as a PDF there.</p>\n";
  }
  body += counters(*client);
  body += "<h2>Engagement</h2>\n" + engagement_card(clock, client_key, *client);
  body += "<h2>Machines and uploads</h2>\n" + client_summary(clock, now, *client, true);
  body += fleet_html(clock, now, *client, print);
  if (!print) body += pending_enrolments_html(clock, viewer, *client);
  const bool machine = several_machines(*client);
  for (const auto& list : client_lists()) {
    auto it = pages.find(list.name);
    const RowPage rows =
        client_rows(service.db, client_key, list.name, it == pages.end() ? 1 : it->second);
    body += "<h2>" + list.title + " <span class=\"muted\">(" + std::to_string(rows.total) +
            ")</span></h2>\n";
    if (rows.total > 0 && !print) {
      body += "<p class=\"export\"><a href=\"/client/export.csv?" + esc(key_query) +
              "&amp;list=" + list.name + "\">Export as CSV</a> <span class=\"muted\">(every row, " +
              "every field)</span></p>\n";
    }
    body += folded(list.name, rows, list_html(clock, list.name, rows, machine, print), print);
    body += pager("/client?" + key_query + (print ? "&print=1&" : "&"), list.name + "_page",
                  rows.page, rows.pages);
  }
  if (!print) body += close_form(viewer, *client);
  return portal_html(200, name, body, viewer);
}

}  // namespace korvel::cloud::portal
