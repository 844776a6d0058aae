#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "core/percent_encode.h"
#include "core/utf8.h"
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

// Large enough for every client a server holds; only a filtered overview reads them all.
constexpr std::size_t kAllClients = 1000000;

// A client as the overview judges it: its state, its warnings and their lines.
struct Reviewed {
  ClientPortal client;
  std::string state;
  std::size_t warnings = 0;
  std::string attention;  // the "Needs attention" items
};

Reviewed review(const core::Clock& clock, double now, ClientPortal c) {
  Reviewed r;
  bool pushed = false;
  for (const auto& m : c.machines) pushed = pushed || m.last_push.has_value();
  r.state = c.closure                                    ? "closed"
            : c.pipeline_enabled && !*c.pipeline_enabled ? "paused"
            : pushed                                     ? "active"
                                                         : "pending";
  if (c.closure) {
    ++r.warnings;
    r.attention += "<li class=\"warning rejected\">" + client_link(c.client) + ": " +
                   esc(closed_text(clock, *c.closure)) + "</li>\n";
  }
  if (c.accepts_unenrolled) {
    ++r.warnings;
    r.attention += "<li class=\"warning rejected\">" + client_link(c.client) + ": " +
                   esc(kUnenrolledWarning) + "</li>\n";
  }
  for (const auto& m : c.machines) {
    if (c.closure) break;  // silent and refused by design
    for (const auto& w : machine_warnings(clock, now, c, m)) {
      ++r.warnings;
      r.attention += std::string("<li class=\"warning ") +
                     (w.kind == WarningKind::silent ? "silent" : "rejected") + "\">" +
                     client_link(c.client) + ", machine " + esc(m.machine_id) + ": " + esc(w.text) +
                     "</li>\n";
    }
  }
  r.client = std::move(c);
  return r;
}

bool matches(const OverviewFilter& f, const Reviewed& r) {
  if (!f.state.empty() && r.state != f.state) return false;
  if (f.warnings && r.warnings == 0) return false;
  if (f.name.empty()) return true;
  const std::string wanted = core::to_lower(f.name);
  return core::to_lower(r.client.client.display_name).find(wanted) != std::string::npos ||
         core::to_lower(r.client.client.client_key).find(wanted) != std::string::npos;
}

// Page number and page count of `total` rows at kPortalClientsPerPage each.
std::pair<std::size_t, std::size_t> page_of(std::size_t total, std::size_t page) {
  const std::size_t pages =
      std::max<std::size_t>(1, (total + kPortalClientsPerPage - 1) / kPortalClientsPerPage);
  return {std::min(std::max<std::size_t>(page, 1), pages), pages};
}

std::string state_badge(const std::string& state) {
  if (state == "active") return "<span class=\"badge\">active</span>";
  if (state == "pending") return "<span class=\"muted\">no push yet</span>";
  return "<span class=\"badge bad\">" + esc(state == "paused" ? "uploads paused" : state) +
         "</span>";
}

// The overview's address with the filter, ending so that a parameter can follow.
std::string filter_base(const OverviewFilter& f) {
  std::string base = "/?";
  if (!f.name.empty()) base += "q=" + core::percent_encode(f.name) + "&";
  if (!f.state.empty()) base += "state=" + f.state + "&";
  if (f.warnings) base += "warnings=1&";
  return base;
}

std::string filter_form(const OverviewFilter& f) {
  std::string states = "<option value=\"\">any</option>";
  for (const char* s : kClientStates) {
    states += std::string("<option value=\"") + s + "\"" + (f.state == s ? " selected" : "") + ">" +
              s + "</option>";
  }
  return "<form class=\"filters card\" method=\"get\" action=\"/\" role=\"search\">"
         "<label>Client name<input name=\"q\" type=\"search\" maxlength=\"200\" value=\"" +
         esc(f.name) + "\"></label><label>State<select name=\"state\">" + states +
         "</select></label><label class=\"check\"><input type=\"checkbox\" name=\"warnings\" "
         "value=\"1\"" +
         (f.warnings ? " checked" : "") +
         "> has warnings</label><button type=\"submit\">Filter</button>" +
         (f.any() ? "<a href=\"/\">Clear</a>" : "") + "</form>\n";
}

}  // namespace

OverviewFilter overview_filter(const std::function<std::string(const std::string&)>& param) {
  OverviewFilter f;
  f.name = core::trim(param("q"));
  f.name = core::take_code_points(f.name, 200);
  const std::string state = param("state");
  for (const char* s : kClientStates) {
    if (state == s) f.state = state;
  }
  f.warnings = param("warnings") == "1";
  return f;
}

Reply portal_overview(const Service& service, const Viewer& viewer, std::size_t page,
                      const OverviewFilter& filter) {
  const core::Clock& clock = service.clock;
  const double now = clock.now();
  // A filter looks at every client the viewer sees, then pages through those that match.
  PortalPage data =
      gather_portal_page(service.db, now, filter.any() ? 1 : page,
                         filter.any() ? kAllClients : kPortalClientsPerPage, viewer.scope());
  std::vector<Reviewed> shown;
  for (auto& c : data.clients) {
    Reviewed r = review(clock, now, std::move(c));
    if (matches(filter, r)) shown.push_back(std::move(r));
  }
  const std::size_t matched = shown.size();
  if (filter.any()) {
    std::tie(data.page, data.pages) = page_of(matched, page);
    const std::size_t first = (data.page - 1) * kPortalClientsPerPage;
    shown.erase(shown.begin(), shown.begin() + std::min(first, shown.size()));
    if (shown.size() > kPortalClientsPerPage) shown.resize(kPortalClientsPerPage);
  }
  record_view(service, viewer, "", "overview");
  std::string body =
      "<p class=\"muted\">Times in the server's local time (" + esc(zone_label(clock, now)) +
      ") · as of " + esc(local_time_text(clock, now)) + " · " +
      (filter.any() ? std::to_string(matched) + " of " : "") + std::to_string(data.total_clients) +
      (data.total_clients == 1 ? " client" : " clients") +
      " · <a href=\"/portal/overview.json?page=" + std::to_string(data.page) + "\">JSON</a></p>\n";
  const std::string mail = viewer.administrator ? mail_attention(service) : "";
  if (data.total_clients == 0) {
    if (!mail.empty())
      body += "<h2>Needs attention</h2>\n<ul class=\"warnings\">\n" + mail + "</ul>\n";
    body += viewer.administrator
                ? "<p class=\"muted\">No clients yet. Add one with: korvel-cloud add-client</p>"
                : "<p class=\"muted\">No engagement is open to you yet; an administrator grants "
                  "them with: korvel-cloud set-access</p>";
    return portal_html(200, "Korvel engagements", body, viewer);
  }
  body += filter_form(filter);
  if (shown.empty()) {
    if (!mail.empty())
      body += "<h2>Needs attention</h2>\n<ul class=\"warnings\">\n" + mail + "</ul>\n";
    body +=
        "<p class=\"notice\" role=\"status\">No client matches these filters. "
        "<a href=\"/\">Show every client</a></p>\n";
    return portal_html(200, "Korvel engagements", body, viewer);
  }
  const std::string nav = pager(filter_base(filter), "page", data.page, data.pages);
  body += nav;

  std::string attention = mail;
  std::string table =
      "<table class=\"clients\"><tr><th>Client</th><th>State</th><th>Machines</th>"
      "<th>Latest push</th><th>Nights</th><th>Last sync</th><th>Warnings</th></tr>\n";
  for (const auto& r : shown) {
    const ClientPortal& c = r.client;
    attention += r.attention;
    std::optional<double> latest;
    std::size_t admitted = 0;
    for (const auto& m : c.machines) {
      if (m.state == MachineState::admitted) ++admitted;
      if (m.last_push && (!latest || *m.last_push > *latest)) latest = m.last_push;
    }
    std::string sync = "<span class=\"muted\">none</span>";
    if (c.last_sync) {
      sync = (c.last_sync->synced_epoch ? esc(relative_time(now, *c.last_sync->synced_epoch))
                                        : esc(c.last_sync->synced_at)) +
             (c.last_sync->success && !*c.last_sync->success ? " <span class=\"bad\">errors</span>"
                                                             : "");
    }
    table += "<tr><td>" + client_link(c.client) + "</td><td>" + state_badge(r.state) + "</td><td>" +
             std::to_string(admitted) + " of " + std::to_string(c.machines.size()) +
             " admitted</td><td>" + when(clock, now, latest) + "</td><td>" +
             std::to_string(c.nights) + "</td><td>" + sync + "</td><td" +
             (r.warnings ? " class=\"bad\">" : ">") + std::to_string(r.warnings) + "</td></tr>\n";
  }
  table += "</table>\n";
  if (!attention.empty()) {
    body += "<h2>Needs attention</h2>\n<ul class=\"warnings\">\n" + attention + "</ul>\n";
  }
  body += table;
  for (const auto& r : shown) {
    body += "<h2>" + client_link(r.client.client) + "</h2>\n" + profile_line(r.client);
    body += client_summary(clock, now, r.client, false);
  }
  body += nav;
  return portal_html(200, "Korvel engagements", body, viewer);
}

}  // namespace korvel::cloud::portal
