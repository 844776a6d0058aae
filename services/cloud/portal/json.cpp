#include "core/timestamp.h"
#include "services/cloud/portal/fleet.h"
#include "services/cloud/portal/html.h"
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

core::Json machine_json(const core::Clock& clock, double now, const PortalMachine& m) {
  core::Json j = core::Json::object();
  j["machine_id"] = m.machine_id;
  j["state"] = state_name(m.state);
  j["last_push_at"] = instant(m.last_push);
  j["pushes"] = m.pushes;
  j["nights"] = m.nights;
  j["refused_pushes"] = m.refused;
  j["last_refused_at"] = instant(m.last_refused);
  j["refresh_link"] = link_name(m.refresh);
  j["refresh_requested_at"] = instant(m.refresh_requested);
  const double since_base = m.last_push ? *m.last_push : stored_epoch(m.added_at).value_or(now);
  j["silent_working_days"] = working_seconds_between(clock, since_base, now) / 86400.0;
  return j;
}

core::Json warnings_json(const core::Clock& clock, double now, const ClientPortal& c) {
  core::Json warnings = core::Json::array();
  if (c.closure) return warnings;  // its machines are silent and refused by design
  for (const auto& m : c.machines) {
    for (const auto& w : machine_warnings(clock, now, c, m)) {
      core::Json wj = core::Json::object();
      wj["machine_id"] = m.machine_id;
      wj["kind"] = w.kind == WarningKind::silent ? "silent" : "rejected";
      wj["text"] = w.text;
      warnings.push_back(std::move(wj));
    }
  }
  return warnings;
}

}  // namespace

core::Json sync_json(const std::optional<SyncRecord>& sync) {
  if (!sync) return nullptr;
  core::Json s = core::Json::object();
  s["synced_at"] = sync->synced_at;
  s["success"] = sync->success ? core::Json(*sync->success) : nullptr;
  s["error"] = sync->error.empty() ? core::Json(nullptr) : core::Json(sync->error);
  s["failed_datasets"] = sync->failed_datasets;
  s["tables"] = sync->tables;
  s["duration_ms"] = sync->duration_ms ? core::Json(*sync->duration_ms) : core::Json(nullptr);
  return s;
}

namespace {

core::Json notices_json(const std::vector<UpdateNotice>& notices) {
  core::Json out = core::Json::array();
  for (const auto& n : notices) {
    core::Json j = core::Json::object();
    j["latest_version"] = n.latest_version;
    j["current_version"] = n.current_version;
    j["notified_at"] = n.notified_at;
    out.push_back(std::move(j));
  }
  return out;
}

core::Json trends_json(const ClientPortal& c) {
  core::Json days = core::Json::array();
  for (const auto& d : c.days) {
    core::Json j = core::Json::object();
    j["date"] = d.date;
    j["context_switches"] = opt(d.switches);
    j["copy_events"] = opt(d.copies);
    j["focus_minutes"] = d.focus_minutes;
    j["machines"] = d.machines;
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
  return trends;
}

core::Json patterns_json(const std::vector<PatternGroup>& groups) {
  core::Json out = core::Json::array();
  for (const auto& p : groups) {
    core::Json j = core::Json::object();
    j["pattern_type"] = p.type;
    j["count"] = p.count;
    j["max_confidence"] = opt(p.max_confidence);
    j["mean_confidence"] = opt(p.mean_confidence);
    out.push_back(std::move(j));
  }
  return out;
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
  for (const auto& m : c.machines) machines.push_back(machine_json(clock, now, m));
  out["machines"] = std::move(machines);
  out["warnings"] = warnings_json(clock, now, c);
  out["accepts_unenrolled"] = c.accepts_unenrolled;
  out["closed"] = c.closure ? core::Json{{"closed_at", c.closure->closed_at},
                                         {"delete_after", c.closure->delete_after},
                                         {"retention_days", c.closure->retention_days}}
                            : core::Json(nullptr);
  out["last_sync"] = sync_json(c.last_sync);
  out["update_notices"] = notices_json(c.notices);
  out["trends"] = trends_json(c);
  out["pattern_groups"] = patterns_json(c.patterns);
  core::Json usage = core::Json::array();
  for (const auto& [app, minutes] : c.top_usage) {
    usage.push_back(core::Json{{"app_name", app}, {"minutes", opt(minutes)}});
  }
  out["top_app_usage"] = std::move(usage);
  out["nights"] = c.nights;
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

Reply portal_overview_json(const Service& service, const Viewer& viewer, std::size_t page) {
  const double now = service.clock.now();
  const PortalPage data =
      gather_portal_page(service.db, now, page, kPortalClientsPerPage, viewer.scope());
  record_view(service, viewer, "", "overview.json");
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

Reply portal_client_json(const Service& service, const Viewer& viewer,
                         const std::string& client_key, const ListPages& pages) {
  const double now = service.clock.now();
  const bool visible = storage::client_visible(service.db, viewer.scope(), client_key);
  const auto client = visible ? gather_client(service.db, now, client_key) : std::nullopt;
  if (!client) {
    return runtime::error_reply(404, "not_found", "No client is registered under this key.");
  }
  record_view(service, viewer, client_key, "client.json");
  core::Json out = header(service.clock, now);
  out["client"] = client_json(service.clock, now, *client);
  out["fleet"] = fleet_json(*client);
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
