#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "services/cloud/portal/html.h"
#include "services/cloud/portal/lists.h"
#include "services/cloud/portal/pages.h"
#include "services/cloud/portal/text.h"
#include "services/cloud/runtime/mail_spool.h"
#include "services/cloud/runtime/page_shell.h"

namespace korvel::cloud::portal {

std::size_t page_number(const std::string& text) {
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos)
    return 1;
  return std::max<std::size_t>(1, std::strtoul(text.c_str(), nullptr, 10));
}

ListPages list_pages(const std::function<std::string(const std::string&)>& param) {
  ListPages pages;
  for (const auto& list : client_lists())
    pages[list.name] = page_number(param(list.name + "_page"));
  return pages;
}

namespace {

// A profile value of the client's machines: one value when they agree, else each machine's;
// events are added up over them.
std::string profile_value(const ClientPortal& c, const char* key) {
  std::vector<std::pair<std::string, std::string>> values;  // machine, text
  double events = 0;
  bool counted = false;
  for (const auto& p : c.profiles) {
    auto it = p.value.find(key);
    if (it == p.value.end() || it->is_null()) continue;
    if (std::string_view(key) == "total_events" && it->is_number()) {
      events += it->get<double>();
      counted = true;
    }
    values.emplace_back(p.machine_id, value_text(*it));
  }
  if (counted) return number_text(events);
  if (values.empty()) return "";
  const bool agree = std::all_of(values.begin(), values.end(),
                                 [&](const auto& v) { return v.second == values[0].second; });
  if (agree) return esc(values[0].second);
  std::string out;
  for (const auto& [machine, text] : values) {
    out += (out.empty() ? "" : ", ") + esc(text) + " (" + esc(machine) + ")";
  }
  return out;
}

std::string profile_line(const ClientPortal& c) {
  std::string out;
  const auto add = [&](const char* key, const char* label) {
    const std::string value = profile_value(c, key);
    if (!value.empty()) out += (out.empty() ? "" : " · ") + std::string(label) + ": " + value;
  };
  add("industry", "Industry");
  add("staff_role", "Role");
  add("days_monitored", "Days monitored");
  add("total_events", "Events");
  add("app_version", "Version");
  return out.empty() ? "" : "<p class=\"muted\">" + out + "</p>\n";
}

// Mail the server could not hand over, for administrators: the people it was meant for are
// still waiting for their links.
std::string mail_attention(const Service& service) {
  const auto spool = runtime::read_spool_status(service.outbox.dir());
  const auto count = [](std::size_t n) {
    return std::to_string(n) + (n == 1 ? " message" : " messages");
  };
  const std::string why =
      spool.last_error.empty() ? "" : " Last error: " + esc(spool.last_error) + ".";
  std::string out;
  if (!service.delivers_mail && spool.waiting > 0) {
    out += "<li class=\"warning silent\">Mail: " + count(spool.waiting) +
           " in the outbox; this server sends no mail (start it with --smtp-url).</li>\n";
  } else if (spool.retrying > 0) {
    out += "<li class=\"warning silent\">Mail: " + count(spool.retrying) +
           " not delivered yet; the server tries again later." + why + "</li>\n";
  }
  if (spool.given_up > 0) {
    out += "<li class=\"warning rejected\">Mail: " + count(spool.given_up) + " given up after " +
           std::to_string(runtime::kMailAttempts) +
           " attempts, kept in the outbox's failed folder." + why + "</li>\n";
  }
  return out;
}

}  // namespace

Reply portal_overview(const Service& service, const Viewer& viewer, std::size_t page) {
  const core::Clock& clock = service.clock;
  const double now = clock.now();
  const PortalPage data =
      gather_portal_page(service.db, now, page, kPortalClientsPerPage, viewer.scope());
  record_view(service, viewer, "", "overview");
  std::string body =
      "<p class=\"muted\">Times in the server's local time (" + esc(zone_label(clock, now)) +
      ") · as of " + esc(local_time_text(clock, now)) + " · " + std::to_string(data.total_clients) +
      (data.total_clients == 1 ? " client" : " clients") +
      " · <a href=\"/portal/overview.json?page=" + std::to_string(data.page) + "\">JSON</a></p>\n";
  const std::string mail = viewer.administrator ? mail_attention(service) : "";
  if (data.clients.empty()) {
    if (!mail.empty())
      body += "<h2>Needs attention</h2>\n<ul class=\"warnings\">\n" + mail + "</ul>\n";
    body += viewer.administrator
                ? "<p class=\"muted\">No clients yet. Add one with: korvel-cloud add-client</p>"
                : "<p class=\"muted\">No engagement is open to you yet; an administrator grants "
                  "them with: korvel-cloud set-access</p>";
    return portal_html(200, "Korvel engagements", body, viewer);
  }
  const std::string nav = pager("/?", "page", data.page, data.pages);
  body += nav;

  std::string attention = mail;
  std::string table =
      "<table class=\"clients\"><tr><th>Client</th><th>Machines</th><th>Latest push</th>"
      "<th>Nights</th><th>Last sync</th><th>Warnings</th></tr>\n";
  for (const auto& c : data.clients) {
    std::optional<double> latest;
    std::size_t warnings = 0;
    std::size_t admitted = 0;
    if (c.closure) {
      ++warnings;
      attention += "<li class=\"warning rejected\">" + client_link(c.client) + ": " +
                   esc(closed_text(clock, *c.closure)) + "</li>\n";
    }
    if (c.accepts_unenrolled) {
      ++warnings;
      attention += "<li class=\"warning rejected\">" + client_link(c.client) + ": " +
                   esc(kUnenrolledWarning) + "</li>\n";
    }
    for (const auto& m : c.machines) {
      if (m.state == MachineState::admitted) ++admitted;
      if (m.last_push && (!latest || *m.last_push > *latest)) latest = m.last_push;
      if (c.closure) continue;  // silent and refused by design
      for (const auto& w : machine_warnings(clock, now, c, m)) {
        ++warnings;
        attention += std::string("<li class=\"warning ") +
                     (w.kind == WarningKind::silent ? "silent" : "rejected") + "\">" +
                     client_link(c.client) + ", machine " + esc(m.machine_id) + ": " + esc(w.text) +
                     "</li>\n";
      }
    }
    std::string sync = "<span class=\"muted\">none</span>";
    if (c.last_sync) {
      sync = (c.last_sync->synced_epoch ? esc(relative_time(now, *c.last_sync->synced_epoch))
                                        : esc(c.last_sync->synced_at)) +
             (c.last_sync->success && !*c.last_sync->success ? " <span class=\"bad\">errors</span>"
                                                             : "");
    }
    table += "<tr><td>" + client_link(c.client) +
             (c.closure ? " <span class=\"badge bad\">closed</span>" : "") + "</td><td>" +
             std::to_string(admitted) + " of " + std::to_string(c.machines.size()) +
             " admitted</td><td>" + when(clock, now, latest) + "</td><td>" +
             std::to_string(c.nights) + "</td><td>" + sync + "</td><td" +
             (warnings ? " class=\"bad\">" : ">") + std::to_string(warnings) + "</td></tr>\n";
  }
  table += "</table>\n";
  if (!attention.empty()) {
    body += "<h2>Needs attention</h2>\n<ul class=\"warnings\">\n" + attention + "</ul>\n";
  }
  body += table;
  for (const auto& c : data.clients) {
    body += "<h2>" + client_link(c.client) + "</h2>\n" + profile_line(c);
    body += client_summary(clock, now, c, false);
  }
  body += nav;
  return portal_html(200, "Korvel engagements", body, viewer);
}

}  // namespace korvel::cloud::portal
