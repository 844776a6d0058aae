#include "core/timestamp.h"
#include "services/cloud/portal/lists.h"
#include "services/cloud/portal/pages.h"
#include "services/cloud/portal/text.h"

namespace korvel::cloud::portal {

namespace {

core::Json opt(const std::optional<double>& v) { return v ? core::Json(*v) : core::Json(nullptr); }

// Instants as UTC ISO text, the form the agents push.
core::Json instant(const std::optional<double>& epoch) {
  if (!epoch) return nullptr;
  return core::format_utc_timestamp(core::utc_from_epoch(*epoch));
}

const char* state_name(MachineState s) {
  switch (s) {
    case MachineState::admitted:
      return "admitted";
    case MachineState::lapsed:
      return "lapsed";
    case MachineState::revoked:
      return "revoked";
    case MachineState::unknown:
      return "unregistered";
  }
  return "";
}

const char* link_name(RefreshLinkState s) {
  switch (s) {
    case RefreshLinkState::none:
      return "none";
    case RefreshLinkState::pending:
      return "pending";
    case RefreshLinkState::expired:
      return "expired";
    case RefreshLinkState::used:
      return "used";
  }
  return "";
}

core::Json client_json(const core::Clock& clock, double now, const ClientPortal& c) {
  core::Json out = core::Json::object();
  out["client_key"] = c.client.client_key;
  out["display_name"] = c.client.display_name;
  out["created_at"] = c.client.created_at;
  out["pipeline_enabled"] = c.pipeline_enabled ? core::Json(*c.pipeline_enabled) : nullptr;
  out["audit_mode"] = c.audit_mode.empty() ? core::Json(nullptr) : core::Json(c.audit_mode);
  out["profile"] = c.profile;
  core::Json machines = core::Json::array();
  core::Json warnings = core::Json::array();
  for (const auto& m : c.machines) {
    core::Json j = core::Json::object();
    j["machine_id"] = m.machine_id;
    j["state"] = state_name(m.state);
    j["last_push_at"] = instant(m.last_push);
    j["pushes"] = m.pushes;
    j["refused_pushes"] = m.refused;
    j["last_refused_at"] = instant(m.last_refused);
    j["refresh_link"] = link_name(m.refresh);
    j["refresh_requested_at"] = instant(m.refresh_requested);
    const double since_base = m.last_push ? *m.last_push : stored_epoch(m.added_at).value_or(now);
    j["silent_working_days"] = working_seconds_between(clock, since_base, now) / 86400.0;
    machines.push_back(std::move(j));
    for (const auto& w : machine_warnings(clock, now, c, m)) {
      core::Json wj = core::Json::object();
      wj["machine_id"] = m.machine_id;
      wj["kind"] = w.kind == WarningKind::silent ? "silent" : "rejected";
      wj["text"] = w.text;
      warnings.push_back(std::move(wj));
    }
  }
  out["machines"] = std::move(machines);
  out["warnings"] = std::move(warnings);
  if (c.last_sync) {
    core::Json s = core::Json::object();
    s["synced_at"] = c.last_sync->synced_at;
    s["success"] = c.last_sync->success ? core::Json(*c.last_sync->success) : nullptr;
    s["error"] = c.last_sync->error.empty() ? core::Json(nullptr) : core::Json(c.last_sync->error);
    s["failed_datasets"] = c.last_sync->failed_datasets;
    s["tables"] = c.last_sync->tables;
    s["duration_ms"] =
        c.last_sync->duration_ms ? core::Json(*c.last_sync->duration_ms) : core::Json(nullptr);
    out["last_sync"] = std::move(s);
  } else {
    out["last_sync"] = nullptr;
  }
  core::Json notices = core::Json::array();
  for (const auto& n : c.notices) {
    core::Json j = core::Json::object();
    j["latest_version"] = n.latest_version;
    j["current_version"] = n.current_version;
    j["notified_at"] = n.notified_at;
    notices.push_back(std::move(j));
  }
  out["update_notices"] = std::move(notices);
  core::Json days = core::Json::array();
  for (const auto& d : c.days) {
    core::Json j = core::Json::object();
    j["date"] = d.date;
    j["context_switches"] = opt(d.switches);
    j["copy_events"] = opt(d.copies);
    days.push_back(std::move(j));
  }
  core::Json apps = core::Json::array();
  for (const auto& a : c.top_apps) {
    core::Json j = core::Json::object();
    j["app_name"] = a.app;
    j["total_minutes"] = a.total_minutes;
    core::Json minutes = core::Json::array();
    for (const auto& v : a.minutes) minutes.push_back(opt(v));
    j["minutes"] = std::move(minutes);
    apps.push_back(std::move(j));
  }
  core::Json trends = core::Json::object();
  trends["days"] = std::move(days);
  trends["top_apps"] = std::move(apps);
  out["trends"] = std::move(trends);
  core::Json patterns = core::Json::array();
  for (const auto& p : c.patterns) {
    core::Json j = core::Json::object();
    j["pattern_type"] = p.type;
    j["count"] = p.count;
    j["max_confidence"] = opt(p.max_confidence);
    j["mean_confidence"] = opt(p.mean_confidence);
    patterns.push_back(std::move(j));
  }
  out["pattern_groups"] = std::move(patterns);
  core::Json usage = core::Json::array();
  for (const auto& [app, minutes] : c.top_usage) {
    usage.push_back(core::Json{{"app_name", app}, {"minutes", opt(minutes)}});
  }
  out["top_app_usage"] = std::move(usage);
  return out;
}

core::Json header(const core::Clock& clock, double now) {
  core::Json out = core::Json::object();
  out["generated_at"] = core::format_utc_timestamp(core::utc_from_epoch(now));
  out["time_zone"] = zone_label(clock, now);
  return out;
}

Reply json_page(core::Json body) {
  Reply reply = runtime::json_reply(200, body);
  reply.headers.push_back({"Cache-Control", "no-store"});
  return reply;
}

}  // namespace

Reply portal_overview_json(const Service& service, std::size_t page) {
  const double now = service.clock.now();
  const PortalPage data = gather_portal_page(service.db, now, page);
  core::Json out = header(service.clock, now);
  out["page"] = data.page;
  out["pages"] = data.pages;
  out["per_page"] = kPortalClientsPerPage;
  out["total_clients"] = data.total_clients;
  core::Json clients = core::Json::array();
  for (const auto& c : data.clients) clients.push_back(client_json(service.clock, now, c));
  out["clients"] = std::move(clients);
  return json_page(std::move(out));
}

Reply portal_client_json(const Service& service, const std::string& client_key,
                         const ListPages& pages) {
  const double now = service.clock.now();
  const auto client = gather_client(service.db, now, client_key);
  if (!client) {
    return runtime::error_reply(404, "not_found", "No client is registered under this key.");
  }
  core::Json out = header(service.clock, now);
  out["client"] = client_json(service.clock, now, *client);
  core::Json lists = core::Json::object();
  for (const auto& list : client_lists()) {
    auto it = pages.find(list.name);
    const RowPage rows =
        client_rows(service.db, client_key, list.name, it == pages.end() ? 1 : it->second);
    core::Json j = core::Json::object();
    j["total"] = rows.total;
    j["page"] = rows.page;
    j["pages"] = rows.pages;
    j["per_page"] = kPortalRowsPerPage;
    j["rows"] = rows.rows;
    lists[list.name] = std::move(j);
  }
  out["lists"] = std::move(lists);
  return json_page(std::move(out));
}

}  // namespace korvel::cloud::portal
