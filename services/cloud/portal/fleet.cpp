#include "services/cloud/portal/fleet.h"

#include <map>

#include "services/cloud/portal/html.h"
#include "services/cloud/portal/text.h"
#include "services/cloud/storage/pushed_rows.h"

namespace korvel::cloud::portal {

namespace {

struct MachineRows {
  std::map<std::string, std::int64_t> rows;
  double minutes = 0;
};

// Every machine with stored rows, by id, and the sum over them under "".
std::map<std::string, MachineRows> per_machine(const ClientPortal& c) {
  std::map<std::string, MachineRows> out;
  for (const auto& r : c.fleet_rows) {
    for (const std::string& key : {r.machine_id, std::string()}) {
      out[key].rows[r.kind] += r.rows;
      out[key].minutes += r.minutes;
    }
  }
  return out;
}

core::Json rows_json(const MachineRows& m) {
  core::Json rows = core::Json::object();
  for (const auto kind : storage::kDatasetKinds) {
    auto it = m.rows.find(std::string(kind));
    rows[std::string(kind)] = it == m.rows.end() ? 0 : it->second;
  }
  return rows;
}

}  // namespace

core::Json fleet_json(const ClientPortal& c) {
  auto machines = per_machine(c);
  const MachineRows total = machines[""];
  core::Json list = core::Json::array();
  for (const auto& [id, m] : machines) {
    if (id.empty()) continue;
    list.push_back({{"machine_id", id}, {"rows", rows_json(m)}, {"app_minutes", m.minutes}});
  }
  core::Json apps = core::Json::array();
  for (const auto& a : c.fleet_apps) {
    apps.push_back({{"app_name", a.app_name}, {"minutes", a.minutes}, {"machines", a.machines}});
  }
  core::Json totals = {{"machines", list.size()},
                       {"rows", rows_json(total)},
                       {"app_minutes", total.minutes},
                       {"top_apps", std::move(apps)}};
  return {{"machines", std::move(list)}, {"totals", std::move(totals)}};
}

std::string fleet_html(const ClientPortal& c) {
  auto machines = per_machine(c);
  if (machines.size() <= 1) return "";
  std::string out = "<h2>Machines' data</h2>\n<table class=\"fleet\"><tr><th>Machine</th>";
  for (const auto kind : storage::kDatasetKinds) out += "<th>" + esc(kind) + "</th>";
  out += "<th>App minutes</th></tr>\n";
  const auto row = [&](const std::string& label, const MachineRows& m) {
    std::string tr = "<tr><td>" + label + "</td>";
    for (const auto kind : storage::kDatasetKinds) {
      auto it = m.rows.find(std::string(kind));
      tr += "<td>" + std::to_string(it == m.rows.end() ? 0 : it->second) + "</td>";
    }
    return tr + "<td>" + number_text(m.minutes) + "</td></tr>\n";
  };
  for (const auto& [id, m] : machines) {
    if (!id.empty()) out += row(esc(id), m);
  }
  out += row("<strong>All machines</strong>", machines[""]);
  out += "</table>\n";
  if (!c.fleet_apps.empty()) {
    out += "<p>Most minutes over all machines: ";
    for (std::size_t i = 0; i < c.fleet_apps.size(); ++i) {
      const auto& a = c.fleet_apps[i];
      out += (i ? " · " : "") + esc(a.app_name) + " <span class=\"muted\">" +
             number_text(a.minutes) + " min on " + std::to_string(a.machines) + " machine" +
             (a.machines == 1 ? "" : "s") + "</span>";
    }
    out += "</p>\n";
  }
  return out;
}

}  // namespace korvel::cloud::portal
