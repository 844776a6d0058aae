#include "services/cloud/portal/fleet.h"

#include <algorithm>
#include <map>

#include "dashboard/pattern_style.h"
#include "services/cloud/portal/html.h"
#include "services/cloud/portal/labels.h"
#include "services/cloud/portal/text.h"
#include "services/cloud/storage/pushed_rows.h"

namespace korvel::cloud::portal {

namespace {

// What the client page holds of one machine.
struct Machine {
  std::map<std::string, std::int64_t> rows;
  double minutes = 0;
  std::int64_t nights = 0;
  core::Json profile = nullptr;
  std::optional<SyncRecord> sync;
  std::vector<const storage::PatternGroupRow*> patterns;
  const std::vector<TrendDay>* days = nullptr;
};

struct Fleet {
  std::map<std::string, Machine> machines;  // by id; rows kept before machines existed: ""
  Machine total;
};

// Every machine that left rows, a profile, aggregates or a sync record, by id.
Fleet fleet_of(const ClientPortal& c) {
  Fleet f;
  for (const auto& r : c.fleet_rows) {
    for (Machine* m : {&f.machines[r.machine_id], &f.total}) {
      m->rows[r.kind] += r.rows;
      m->minutes += r.minutes;
    }
  }
  for (const auto& p : c.profiles) f.machines[p.machine_id].profile = p.value;
  for (const auto& s : c.machine_syncs) f.machines[s.machine_id].sync = s.value;
  for (const auto& p : c.machine_patterns) f.machines[p.machine_id].patterns.push_back(&p);
  for (const auto& d : c.machine_days) f.machines[d.machine_id].days = &d.days;
  for (const auto& m : c.machines) {
    if (auto it = f.machines.find(m.machine_id); it != f.machines.end()) {
      it->second.nights = m.nights;
    }
  }
  f.total.nights = c.nights;
  return f;
}

core::Json rows_json(const Machine& m) {
  core::Json rows = core::Json::object();
  for (const auto kind : storage::kDatasetKinds) {
    auto it = m.rows.find(std::string(kind));
    rows[std::string(kind)] = it == m.rows.end() ? 0 : it->second;
  }
  return rows;
}

core::Json opt(const std::optional<double>& v) { return v ? core::Json(*v) : core::Json(nullptr); }

core::Json days_json(const std::vector<TrendDay>* days) {
  core::Json out = core::Json::array();
  if (!days) return out;
  for (const auto& d : *days) {
    out.push_back({{"date", d.date},
                   {"context_switches", opt(d.switches)},
                   {"copy_events", opt(d.copies)},
                   {"focus_minutes", d.focus_minutes},
                   {"machines", d.machines},
                   {"app_minutes", d.app_minutes}});
  }
  return out;
}

core::Json patterns_json(const Machine& m) {
  core::Json out = core::Json::array();
  for (const auto* p : m.patterns) {
    out.push_back({{"pattern_type", p->type},
                   {"count", p->count},
                   {"max_confidence", opt(p->max_confidence)},
                   {"mean_confidence", opt(p->mean_confidence)}});
  }
  return out;
}

std::string machine_label(const std::string& id) {
  return id.empty() ? "<span class=\"muted\">(no machine)</span>" : esc(id);
}

std::string sync_cell(const core::Clock& clock, double now, const std::optional<SyncRecord>& s) {
  if (!s) return "<span class=\"muted\">none</span>";
  std::string out = s->synced_epoch ? when(clock, now, s->synced_epoch) : esc(s->synced_at);
  if (s->success && !*s->success) out += " <span class=\"bad\">errors</span>";
  return out;
}

std::string data_table(const core::Clock& clock, double now, const Fleet& f) {
  std::string out = "<h2>Machines' data</h2>\n<table class=\"fleet\"><tr><th>Machine</th>";
  for (const auto kind : storage::kDatasetKinds) out += "<th>" + esc(dataset_label(kind)) + "</th>";
  out += "<th>Time in top applications</th><th>Nights</th><th>Last sync</th></tr>\n";
  const auto row = [&](const std::string& label, const Machine& m, const std::string& sync) {
    std::string tr = "<tr><td>" + label + "</td>";
    for (const auto kind : storage::kDatasetKinds) {
      auto it = m.rows.find(std::string(kind));
      tr += "<td>" + std::to_string(it == m.rows.end() ? 0 : it->second) + "</td>";
    }
    return tr + "<td>" + minutes_text(m.minutes) + "</td><td>" + std::to_string(m.nights) +
           "</td><td>" + sync + "</td></tr>\n";
  };
  for (const auto& [id, m] : f.machines) {
    out += row(machine_label(id), m, sync_cell(clock, now, m.sync));
  }
  return out + row("<strong>All machines</strong>", f.total, "") + "</table>\n";
}

std::string top_apps_line(const ClientPortal& c) {
  if (c.fleet_apps.empty()) return "";
  std::string out = "<p>Most minutes over all machines: ";
  for (std::size_t i = 0; i < c.fleet_apps.size(); ++i) {
    const auto& a = c.fleet_apps[i];
    out += (i ? " · " : "") + esc(app_label(a.app_name)) + " <span class=\"muted\">" +
           minutes_text(a.minutes) + " on " + std::to_string(a.machines) + " machine" +
           (a.machines == 1 ? "" : "s") + "</span>";
  }
  return out + "</p>\n";
}

std::string day_cell(const TrendDay* d) {
  if (!d) return "<td class=\"muted\">–</td>";
  return "<td>" + number_text(d->focus_minutes) + " min" +
         (d->switches ? " <span class=\"muted\">" + number_text(*d->switches) + " switches</span>"
                      : "") +
         "</td>";
}

// The latest dates of the client: each machine's aggregates beside their sum.
std::string days_table(const ClientPortal& c, const Fleet& f, bool open) {
  if (c.days.empty()) return "";
  std::string out = std::string("<h3>Daily aggregates per machine</h3>\n<details") +
                    (open ? " open" : "") + "><summary>Show the latest " +
                    std::to_string(std::min(c.days.size(), kFleetDaysShown)) +
                    " days</summary>\n<table class=\"fleet-days\"><tr><th>Date</th>";
  for (const auto& [id, m] : f.machines) out += "<th>" + machine_label(id) + "</th>";
  out += "<th>All machines</th></tr>\n";
  const std::size_t first = c.days.size() > kFleetDaysShown ? c.days.size() - kFleetDaysShown : 0;
  for (std::size_t i = c.days.size(); i-- > first;) {
    const TrendDay& total = c.days[i];
    out += "<tr><td>" + esc(total.date) + "</td>";
    for (const auto& [id, m] : f.machines) {
      const TrendDay* own = nullptr;
      if (m.days) {
        auto it = std::find_if(m.days->begin(), m.days->end(),
                               [&](const TrendDay& d) { return d.date == total.date; });
        if (it != m.days->end()) own = &*it;
      }
      out += day_cell(own);
    }
    out += day_cell(&total) + "</tr>\n";
  }
  return out + "</table></details>\n";
}

std::string patterns_table(const Fleet& f, bool open) {
  std::string rows;
  for (const auto& [id, m] : f.machines) {
    for (const auto* p : m.patterns) {
      rows += "<tr><td>" + machine_label(id) + "</td><td><span class=\"badge " +
              esc(dashboard::get_pattern_style(p->type).bc) + "\">" + esc(pattern_label(p->type)) +
              "</span></td><td>" + std::to_string(p->count) + "</td><td>" +
              (p->max_confidence ? confidence_text(*p->max_confidence) : "") + "</td></tr>\n";
    }
  }
  if (rows.empty()) return "";
  return std::string("<h3>Patterns per machine</h3>\n<details") + (open ? " open" : "") +
         "><summary>Show each machine's patterns</summary>\n<table class=\"fleet-patterns\">"
         "<tr><th>Machine</th><th>Pattern</th><th>Patterns</th><th>Highest confidence</th></tr>\n" +
         rows + "</table></details>\n";
}

}  // namespace

core::Json fleet_json(const ClientPortal& c) {
  const Fleet f = fleet_of(c);
  core::Json list = core::Json::array();
  for (const auto& [id, m] : f.machines) {
    list.push_back({{"machine_id", id},
                    {"rows", rows_json(m)},
                    {"app_minutes", m.minutes},
                    {"nights", m.nights},
                    {"profile", m.profile},
                    {"last_sync", sync_json(m.sync)},
                    {"pattern_groups", patterns_json(m)},
                    {"days", days_json(m.days)}});
  }
  core::Json apps = core::Json::array();
  for (const auto& a : c.fleet_apps) {
    apps.push_back({{"app_name", a.app_name}, {"minutes", a.minutes}, {"machines", a.machines}});
  }
  core::Json totals = {
      {"machines", list.size()},     {"rows", rows_json(f.total)}, {"app_minutes", f.total.minutes},
      {"top_apps", std::move(apps)}, {"nights", c.nights},         {"days", days_json(&c.days)}};
  core::Json pending = core::Json::array();
  for (const auto& p : c.pending) {
    pending.push_back(
        {{"machine_id", p.machine_id},
         {"requested_at", p.requested_at},
         {"admitted_at", p.admitted_at.empty() ? core::Json(nullptr) : core::Json(p.admitted_at)}});
  }
  return {{"machines", std::move(list)},
          {"totals", std::move(totals)},
          {"pending_enrolments", std::move(pending)}};
}

std::string fleet_html(const core::Clock& clock, double now, const ClientPortal& c, bool open) {
  const Fleet f = fleet_of(c);
  if (f.machines.size() <= 1) return "";
  return data_table(clock, now, f) + top_apps_line(c) + days_table(c, f, open) +
         patterns_table(f, open);
}

std::string profile_rows(const core::Clock& clock, const ClientPortal& c) {
  std::vector<std::string> keys;
  for (const auto& p : c.profiles) {
    for (const auto& [key, value] : p.value.items()) {
      if (key != "client_key" && key != "last_synced" &&
          std::find(keys.begin(), keys.end(), key) == keys.end()) {
        keys.push_back(key);
      }
    }
  }
  std::string out = "<tr><th>Machine</th>";
  for (const auto& p : c.profiles) out += "<th>" + machine_label(p.machine_id) + "</th>";
  out += "</tr>\n";
  for (const auto& key : keys) {
    out += "<tr><th>" + esc(field_label(key)) + "</th>";
    for (const auto& p : c.profiles) {
      auto it = p.value.find(key);
      std::string text = it == p.value.end() ? std::string() : plain_text(*it);
      if (it != p.value.end() && it->is_string()) text = stored_time_text(clock, text);
      out += "<td>" + esc(text) + "</td>";
    }
    out += "</tr>\n";
  }
  return out;
}

}  // namespace korvel::cloud::portal
