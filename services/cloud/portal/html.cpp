#include "services/cloud/portal/html.h"

#include <cmath>

#include "core/percent_encode.h"
#include "core/timestamp.h"
#include "dashboard/pattern_style.h"
#include "services/cloud/portal/labels.h"
#include "services/cloud/portal/svg.h"
#include "services/cloud/portal/text.h"
#include "services/cloud/storage/audit.h"

namespace korvel::cloud::portal {

std::string client_link(const ClientRecord& client) {
  const std::string name = client.display_name.empty() ? client.client_key : client.display_name;
  return "<a href=\"/client?key=" + esc(core::percent_encode(client.client_key)) + "\">" +
         esc(name) + "</a>";
}

std::string when(const core::Clock& clock, double now, const std::optional<double>& epoch,
                 std::string_view none) {
  if (!epoch) return "<span class=\"muted\">" + esc(none) + "</span>";
  return esc(local_time_text(clock, *epoch)) + " <span class=\"muted\">(" +
         esc(relative_time(now, *epoch)) + ")</span>";
}

std::string pager(const std::string& base, const std::string& param, std::size_t page,
                  std::size_t pages) {
  if (pages <= 1) return "";
  std::string out = "<p class=\"pager\">";
  if (page > 1) {
    out += "<a href=\"" + esc(base + param + "=" + std::to_string(page - 1)) + "\">previous</a> · ";
  }
  out += "page " + std::to_string(page) + " of " + std::to_string(pages);
  if (page < pages) {
    out += " · <a href=\"" + esc(base + param + "=" + std::to_string(page + 1)) + "\">next</a>";
  }
  return out + "</p>\n";
}

namespace {

std::string sync_line(const core::Clock& clock, double now, const ClientPortal& c) {
  if (!c.last_sync) return "<p>Last sync: <span class=\"muted\">no sync recorded</span></p>\n";
  const SyncRecord& s = *c.last_sync;
  std::string out = "<p>Last sync: ";
  out += s.synced_epoch ? when(clock, now, s.synced_epoch) : esc(s.synced_at);
  out += " — ";
  if (!s.success) {
    out += "<span class=\"muted\">status not reported</span>";
  } else if (*s.success) {
    out += "<span class=\"ok\">completed</span>";
  } else {
    out += "<span class=\"bad\">errors</span>";
  }
  if (!s.failed_datasets.empty()) {
    out += " · failed datasets: <span class=\"bad\">";
    for (std::size_t i = 0; i < s.failed_datasets.size(); ++i) {
      out += (i ? ", " : "") + esc(dataset_label(s.failed_datasets[i]));
    }
    out += "</span>";
  }
  if (!s.error.empty()) out += " · " + esc(s.error);
  if (s.duration_ms)
    out += " · took " + number_text(std::round(*s.duration_ms / 100.0) / 10.0) + " s";
  return out + "</p>\n";
}

std::string uploads_line(const ClientPortal& c) {
  std::string out = "<p>Uploads: ";
  if (!c.pipeline_enabled) {
    out += "<span class=\"muted\">not set by the consultant</span>";
  } else if (*c.pipeline_enabled) {
    out += "<span class=\"ok\">on</span>";
  } else {
    out += "<span class=\"bad\">paused by the consultant</span>";
  }
  if (!c.audit_mode.empty()) out += " · audit period: " + esc(audit_mode_text(c.audit_mode));
  return out + "</p>\n";
}

std::string machines_table(const core::Clock& clock, double now, const ClientPortal& c) {
  if (c.machines.empty()) return "<p class=\"muted\">No machines registered.</p>\n";
  std::string out =
      "<table class=\"machines\"><tr><th>Machine</th><th>State</th><th>Last push</th>"
      "<th>Nights</th><th>Refused pushes</th><th>Refresh link</th></tr>\n";
  for (const auto& m : c.machines) {
    const bool bad = m.state != MachineState::admitted;
    out += "<tr><td>" + esc(m.machine_id) + "</td><td" + (bad ? " class=\"bad\"" : "") + ">" +
           esc(machine_state_text(m.state)) + "</td><td>" + when(clock, now, m.last_push) +
           "</td><td>" + std::to_string(m.nights) + "</td><td>";
    out += m.refused ? std::to_string(m.refused) + ", last " + when(clock, now, m.last_refused)
                     : std::string("0");
    out += "</td><td>";
    if (m.refresh == RefreshLinkState::none) {
      out += "<span class=\"muted\">none requested</span>";
    } else {
      out += esc(refresh_link_text(m.refresh)) + ", requested " +
             when(clock, now, m.refresh_requested);
    }
    out += "</td></tr>\n";
  }
  return out + "</table>\n";
}

std::string charts(const ClientPortal& c, bool tooltips) {
  if (c.days.empty()) {
    return "<p class=\"muted\">No daily aggregates received yet.</p>\n";
  }
  std::vector<std::string> dates;
  std::vector<ChartSeries> activity(2);
  activity[0].name = "Context switches";
  activity[1].name = "Copy events";
  for (const auto& d : c.days) {
    dates.push_back(d.date);
    activity[0].values.push_back(d.switches);
    activity[1].values.push_back(d.copies);
  }
  std::string out = "<div class=\"charts\">";
  out += "<figure><figcaption>Context switches and copy events per day (" +
         std::to_string(c.days.size()) + " days)</figcaption>" +
         line_chart_svg("Context switches and copy events per day", dates, activity, tooltips) +
         "</figure>";
  if (!c.top_apps.empty()) {
    std::vector<ChartSeries> apps;
    for (const auto& a : c.top_apps) apps.push_back({app_label(a.app), a.minutes});
    out += "<figure><figcaption>Focus minutes per day, top applications</figcaption>" +
           line_chart_svg("Focus minutes per day of the top applications", dates, apps, tooltips) +
           "</figure>";
  }
  return out + "</div>\n";
}

std::string patterns_table(const ClientPortal& c) {
  if (c.patterns.empty()) return "<p class=\"muted\">No patterns received.</p>\n";
  std::string out =
      "<table class=\"patterns\"><tr><th>Pattern</th><th>Patterns</th>"
      "<th>Highest confidence</th><th>Mean confidence</th></tr>\n";
  for (const auto& p : c.patterns) {
    const auto style = dashboard::get_pattern_style(p.type);
    out += "<tr><td>" +
           (p.type.empty() ? "<span class=\"muted\">(no type)</span>"
                           : "<span class=\"badge " + esc(style.bc) + "\">" +
                                 esc(pattern_label(p.type)) + "</span>") +
           "</td><td>" + std::to_string(p.count) + "</td><td>" +
           (p.max_confidence ? confidence_text(*p.max_confidence) : "") + "</td><td>" +
           (p.mean_confidence ? confidence_text(*p.mean_confidence) : "") + "</td></tr>\n";
  }
  return out + "</table>\n";
}

}  // namespace

std::string client_summary(const core::Clock& clock, double now, const ClientPortal& c,
                           bool tooltips) {
  std::string out;
  std::string warnings;
  if (c.closure) {
    out += "<p class=\"notice bad closed\" role=\"status\">" + esc(closed_text(clock, *c.closure)) +
           "</p>\n";
  }
  if (c.accepts_unenrolled) {
    warnings +=
        std::string("<li class=\"warning rejected\">⚠ ") + esc(kUnenrolledWarning) + "</li>\n";
  }
  for (const auto& m : c.machines) {
    if (c.closure) break;  // its machines are silent and refused by design
    for (const auto& w : machine_warnings(clock, now, c, m)) {
      warnings += std::string("<li class=\"warning ") +
                  (w.kind == WarningKind::silent ? "silent" : "rejected") + "\">⚠ Machine " +
                  esc(m.machine_id) + ": " + esc(w.text) + "</li>\n";
    }
  }
  if (!warnings.empty()) out += "<ul class=\"warnings\">\n" + warnings + "</ul>\n";
  out += machines_table(clock, now, c);
  out += sync_line(clock, now, c);
  out += uploads_line(c);
  if (!c.notices.empty()) {
    out += "<p>Update notices sent: ";
    for (std::size_t i = 0; i < c.notices.size(); ++i) {
      const auto& n = c.notices[i];
      out += (i ? "; " : "") + esc(n.latest_version);
      if (!n.current_version.empty()) out += " (client had " + esc(n.current_version) + ")";
      const auto at = stored_epoch(n.notified_at);
      out += at ? " on " + esc(local_time_text(clock, *at)) : " " + esc(n.notified_at);
    }
    out += "</p>\n";
  }
  if (!c.top_usage.empty()) {
    out += "<p>Top applications: ";
    for (std::size_t i = 0; i < c.top_usage.size(); ++i) {
      const auto& [app, minutes] = c.top_usage[i];
      out += (i ? " · " : "") + esc(app_label(app));
      if (minutes) out += " <span class=\"muted\">" + minutes_text(*minutes) + "</span>";
    }
    out += "</p>\n";
  }
  out += "<h3>Trends</h3>\n" + charts(c, tooltips);
  out += "<h3>Patterns by type</h3>\n" + patterns_table(c);
  return out;
}

}  // namespace korvel::cloud::portal

namespace korvel::cloud::portal {

runtime::Reply portal_html(int status, std::string_view title, const std::string& body,
                           const Viewer& viewer) {
  std::string bar =
      "<header class=\"bar\"><span class=\"brand\">Korvel</span>"
      "<a href=\"/\">Engagements</a>";
  if (viewer.administrator)
    bar += "<a href=\"/admin\">Administration</a><a href=\"/audit\">Audit trail</a>";
  bar += "<a href=\"/account\">Your account</a>";
  bar += "<span class=\"who\">" + esc(viewer.email) +
         (viewer.administrator ? " <span class=\"badge\">administrator</span>" : "") + "</span>";
  if (!viewer.form_token.empty()) {
    bar +=
        "<form method=\"post\" action=\"/sign-out\"><input type=\"hidden\" name=\"form_token\" "
        "value=\"" +
        esc(viewer.form_token) + "\"><button type=\"submit\">Sign out</button></form>";
  }
  bar += "</header>\n";
  runtime::Reply reply = runtime::html_reply(status, runtime::html_page(title, body, bar));
  for (auto& h : reply.headers) {
    if (h.first == "Referrer-Policy") h.second = "same-origin";
  }
  return reply;
}

void record_view(const runtime::Service& service, const Viewer& viewer,
                 const std::string& client_key, const std::string& page) {
  storage::record_audit(service.db, {0, core::utc_timestamp(service.clock), viewer.email, "view",
                                     client_key, page, ""});
}

}  // namespace korvel::cloud::portal
