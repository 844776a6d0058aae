#include "services/cloud/portal/read_model.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "core/timestamp.h"
#include "services/cloud/portal/lists.h"
#include "services/cloud/storage/credentials.h"
#include "services/cloud/storage/hosted_tables.h"
#include "services/cloud/storage/pushed_rows.h"
#include "services/cloud/storage/refresh_links.h"
#include "services/cloud/storage/refused_pushes.h"
#include "services/cloud/storage/update_notices.h"

namespace korvel::cloud::portal {

namespace {

// The clients one read covers, found by key.
class Batch {
 public:
  explicit Batch(std::vector<ClientPortal>& clients) {
    for (auto& c : clients) {
      keys_.push_back(c.client.client_key);
      by_key_[c.client.client_key] = &c;
    }
  }
  const std::vector<std::string>& keys() const { return keys_; }
  std::vector<ClientPortal*> clients() const {
    std::vector<ClientPortal*> out;
    for (const auto& [key, c] : by_key_) out.push_back(c);
    return out;
  }
  ClientPortal* find(const std::string& key) const {
    auto it = by_key_.find(key);
    return it == by_key_.end() ? nullptr : it->second;
  }
  // The machine of the client, added when only other tables know it.
  PortalMachine* machine(const std::string& key, const std::string& id) const {
    ClientPortal* c = find(key);
    if (!c) return nullptr;
    for (auto& m : c->machines) {
      if (m.machine_id == id) return &m;
    }
    PortalMachine m;
    m.machine_id = id;
    c->machines.push_back(std::move(m));
    return &c->machines.back();
  }

 private:
  std::vector<std::string> keys_;
  std::map<std::string, ClientPortal*> by_key_;
};

void load_runtime_switches(Database& db, const Batch& batch) {
  for (const auto& r : storage::runtime_switches(db, batch.keys())) {
    if (auto* c = batch.find(r.client_key)) {
      c->pipeline_enabled = r.pipeline_enabled;
      c->audit_mode = r.audit_mode;
    }
  }
}

void load_unenrolled_switches(Database& db, const Batch& batch) {
  for (const auto& key : storage::clients_accepting_unenrolled(db, batch.keys())) {
    if (auto* c = batch.find(key)) c->accepts_unenrolled = true;
  }
}

void load_closures(Database& db, const Batch& batch) {
  for (auto& closure : storage::closures_of(db, batch.keys())) {
    if (auto* c = batch.find(closure.client_key)) c->closure = std::move(closure);
  }
}

void load_machines(Database& db, const Batch& batch) {
  for (const auto& r : storage::machines_of(db, batch.keys())) {
    if (auto* m = batch.machine(r.client_key, r.machine.machine_id)) {
      m->state = storage::state_of(r.machine);
      m->added_at = r.machine.added_at;
      m->revoked_at = r.machine.revoked_at;
    }
  }
}

void load_pushes(Database& db, const Batch& batch) {
  for (const auto& r : storage::pushes_per_machine(db, batch.keys())) {
    if (auto* m = batch.machine(r.client_key, r.machine_id)) {
      m->last_push = stored_epoch(r.last_received_at);
      m->pushes = r.pushes;
      m->nights = r.nights;
    }
  }
}

void load_refusals(Database& db, const Batch& batch) {
  for (const auto& r : storage::refused_pushes(db, batch.keys())) {
    if (auto* m = batch.machine(r.client_key, r.machine_id)) {
      m->refused = r.count;
      m->last_refused = stored_epoch(r.last_refused_at);
    }
  }
}

void load_refresh_links(Database& db, double now, const Batch& batch) {
  for (const auto& r : storage::latest_refresh_requests(db, batch.keys())) {
    if (auto* m = batch.machine(r.client_key, r.machine_id)) {
      m->refresh_requested = r.created_epoch;
      if (r.claimed) {
        m->refresh = RefreshLinkState::used;
      } else if (r.created_epoch && now - *r.created_epoch < storage::kRefreshLinkLifetimeSeconds) {
        m->refresh = RefreshLinkState::pending;
      } else {
        m->refresh = RefreshLinkState::expired;
      }
    }
  }
}

// Datasets a sync reported as failed ("failed" or false in its row counts).
std::vector<std::string> failed_datasets(const std::string& row_counts) {
  std::vector<std::string> out;
  const auto counts = core::parse_json(row_counts);
  if (!counts || !counts->is_object()) return out;
  for (const auto& [name, value] : counts->items()) {
    if ((value.is_string() && value.get<std::string>() == "failed") ||
        (value.is_boolean() && !value.get<bool>())) {
      out.push_back(name);
    }
  }
  return out;
}

SyncRecord sync_record(const storage::SyncLogRow& r) {
  SyncRecord s;
  s.synced_at = r.synced_at;
  s.synced_epoch = stored_epoch(s.synced_at);
  s.success = r.success;
  s.error = r.error;
  s.failed_datasets = failed_datasets(r.row_counts);
  s.duration_ms = r.duration_ms;
  if (auto tables = core::parse_json(r.tables); tables && tables->is_array()) {
    for (const auto& t : *tables) {
      s.tables.push_back(t.is_string() ? t.get<std::string>() : core::dumps(t));
    }
  }
  return s;
}

void load_last_sync(Database& db, const Batch& batch) {
  for (const auto& r : storage::last_sync_rows(db, batch.keys())) {
    if (auto* c = batch.find(r.client_key)) c->last_sync = sync_record(r);
  }
}

void load_notices(Database& db, const Batch& batch) {
  for (const auto& r : storage::latest_update_notices(db, batch.keys(), kNoticesShown)) {
    if (auto* c = batch.find(r.client_key)) {
      c->notices.push_back({r.latest_version, r.current_version, r.notified_at});
    }
  }
}

void load_profiles(Database& db, const Batch& batch) {
  // Oldest first: the client's profile is the one pushed last, each machine keeps its own.
  for (auto& r : storage::profiles(db, batch.keys())) {
    auto* c = batch.find(r.client_key);
    if (!c || !r.value.is_object()) continue;
    c->profile = r.value;
    c->profiles.push_back({r.machine_id, std::move(r.value)});
  }
  for (auto& c : batch.clients()) {
    std::stable_sort(c->profiles.begin(), c->profiles.end(),
                     [](const auto& a, const auto& b) { return a.machine_id < b.machine_id; });
  }
}

void load_nights(Database& db, const Batch& batch) {
  for (const auto& r : storage::nights_per_client(db, batch.keys())) {
    if (auto* c = batch.find(r.client_key)) c->nights = r.nights;
  }
}

std::optional<double> json_number(const core::Json& v) {
  if (v.is_number()) return v.get<double>();
  return std::nullopt;
}

// One machine's dates, oldest first: a date pushed twice keeps its latest row (the rows come
// newest first).
void keep_latest_per_date(std::vector<TrendDay>& days) {
  std::stable_sort(days.begin(), days.end(),
                   [](const TrendDay& a, const TrendDay& b) { return a.date < b.date; });
  days.erase(std::unique(days.begin(), days.end(),
                         [](const TrendDay& a, const TrendDay& b) { return a.date == b.date; }),
             days.end());
}

std::optional<double> add(const std::optional<double>& a, const std::optional<double>& b) {
  if (!a) return b;
  if (!b) return a;
  return *a + *b;
}

// Each date of the machines' days with their values added up, oldest first, the latest
// kTrendDaysShown dates.
std::vector<TrendDay> add_up(const std::vector<MachineDays>& machines) {
  std::map<std::string, TrendDay> by_date;
  for (const auto& m : machines) {
    for (const auto& d : m.days) {
      TrendDay& sum = by_date[d.date];
      sum.date = d.date;
      sum.switches = add(sum.switches, d.switches);
      sum.copies = add(sum.copies, d.copies);
      sum.focus_minutes += d.focus_minutes;
      sum.machines += 1;
      if (!d.app_minutes.is_object()) continue;
      if (!sum.app_minutes.is_object()) sum.app_minutes = core::Json::object();
      for (const auto& [app, minutes] : d.app_minutes.items()) {
        if (!minutes.is_number()) continue;
        auto it = sum.app_minutes.find(app);
        sum.app_minutes[app] =
            (it != sum.app_minutes.end() ? it->get<double>() : 0.0) + minutes.get<double>();
      }
    }
  }
  std::vector<TrendDay> out;
  for (auto& [date, day] : by_date) out.push_back(std::move(day));
  if (out.size() > kTrendDaysShown) out.erase(out.begin(), out.end() - kTrendDaysShown);
  return out;
}

// Focus minutes per application over the days shown; the top ones are charted.
std::vector<AppTrend> top_apps(const std::vector<TrendDay>& days) {
  std::map<std::string, double> totals;
  for (const auto& day : days) {
    if (!day.app_minutes.is_object()) continue;
    for (const auto& [app, minutes] : day.app_minutes.items()) {
      if (minutes.is_number()) totals[app] += minutes.get<double>();
    }
  }
  std::vector<std::pair<std::string, double>> ranked(totals.begin(), totals.end());
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (ranked.size() > kTopAppsCharted) ranked.resize(kTopAppsCharted);
  std::vector<AppTrend> out;
  for (const auto& [app, total] : ranked) {
    AppTrend t;
    t.app = app;
    t.total_minutes = total;
    for (const auto& day : days) {
      std::optional<double> v;
      if (day.app_minutes.is_object()) {
        auto it = day.app_minutes.find(app);
        if (it != day.app_minutes.end() && it->is_number()) v = it->get<double>();
      }
      t.minutes.push_back(v);
    }
    out.push_back(std::move(t));
  }
  return out;
}

TrendDay machine_day(core::Json& a) {
  TrendDay d{a[0].get<std::string>(), json_number(a[1]), json_number(a[2])};
  d.machines = 1;
  if (a[3].is_object()) {
    for (const auto& [app, minutes] : a[3].items()) {
      if (minutes.is_number()) d.focus_minutes += minutes.get<double>();
    }
    d.app_minutes = std::move(a[3]);
  }
  return d;
}

void load_trends(Database& db, const Batch& batch) {
  for (auto& r : storage::latest_aggregates(db, batch.keys(), kTrendDaysShown)) {
    auto* c = batch.find(r.client_key);
    core::Json& a = r.value;
    if (!c || !a.is_array() || a.size() != 4 || !a[0].is_string()) continue;
    if (c->machine_days.empty() || c->machine_days.back().machine_id != r.machine_id) {
      c->machine_days.push_back({r.machine_id, {}});
    }
    c->machine_days.back().days.push_back(machine_day(a));
  }
  for (auto* c : batch.clients()) {
    for (auto& m : c->machine_days) keep_latest_per_date(m.days);
    c->days = add_up(c->machine_days);
    c->top_apps = top_apps(c->days);
  }
}

void load_top_usage(Database& db, const Batch& batch) {
  for (const auto& r : storage::top_usage(db, batch.keys(), kTopUsageShown)) {
    auto* c = batch.find(r.client_key);
    if (!c || !r.value.is_array() || r.value.size() != 2) continue;
    const core::Json& name = r.value[0];
    c->top_usage.emplace_back(name.is_string() ? name.get<std::string>() : core::dumps(name),
                              json_number(r.value[1]));
  }
}

void load_pattern_groups(Database& db, const Batch& batch) {
  for (const auto& r : storage::pattern_groups(db, batch.keys(), kPatternGroupsShown)) {
    if (auto* c = batch.find(r.client_key)) {
      c->patterns.push_back({r.type, r.count, r.max_confidence, r.mean_confidence});
    }
  }
}

// Fills every client of `out` with one statement per loader.
void fill(Database& db, double now, std::vector<ClientPortal>& out) {
  if (out.empty()) return;
  const Batch batch(out);
  load_runtime_switches(db, batch);
  load_unenrolled_switches(db, batch);
  load_closures(db, batch);
  load_machines(db, batch);
  load_pushes(db, batch);
  load_refusals(db, batch);
  load_refresh_links(db, now, batch);
  load_last_sync(db, batch);
  load_notices(db, batch);
  load_profiles(db, batch);
  load_trends(db, batch);
  load_top_usage(db, batch);
  load_pattern_groups(db, batch);
  load_nights(db, batch);
}

ClientPortal portal_of(ClientRecord record) {
  ClientPortal c;
  c.client = std::move(record);
  c.profile = nullptr;
  return c;
}

// Page `page` (clamped) of `total` items, `per_page` each.
std::pair<std::size_t, std::size_t> page_of(std::int64_t total, std::size_t page,
                                            std::size_t per_page) {
  const auto count = static_cast<std::size_t>(std::max<std::int64_t>(total, 0));
  const std::size_t pages = std::max<std::size_t>(1, (count + per_page - 1) / per_page);
  return {std::clamp<std::size_t>(page, 1, pages), pages};
}

}  // namespace

std::optional<double> stored_epoch(const std::string& text) {
  const auto parsed = core::parse_timestamp(text);
  if (!parsed) return std::nullopt;
  return core::naive_seconds(parsed->time) - parsed->utc_offset_seconds.value_or(0);
}

PortalPage gather_portal_page(Database& db, double now, std::size_t page, std::size_t per_page,
                              const storage::ClientScope& scope) {
  PortalPage out;
  out.total_clients = storage::count_visible_clients(db, scope);
  if (per_page == 0) per_page = kPortalClientsPerPage;
  std::tie(out.page, out.pages) = page_of(out.total_clients, page, per_page);
  for (auto& record :
       storage::visible_clients_page(db, scope, (out.page - 1) * per_page, per_page)) {
    out.clients.push_back(portal_of(std::move(record)));
  }
  fill(db, now, out.clients);
  return out;
}

std::optional<ClientPortal> gather_client(Database& db, double now, const std::string& client_key) {
  auto record = storage::find_client(db, client_key);
  if (!record) return std::nullopt;
  std::vector<ClientPortal> one;
  one.push_back(portal_of(std::move(*record)));
  fill(db, now, one);
  one.front().fleet_rows = storage::rows_per_machine(db, client_key);
  one.front().fleet_apps = storage::fleet_top_apps(db, client_key, kTopUsageShown);
  one.front().pending = storage::pending_enrolments(db, {client_key});
  for (const auto& r : storage::last_sync_per_machine(db, client_key)) {
    one.front().machine_syncs.push_back({r.machine_id, sync_record(r)});
  }
  one.front().machine_patterns = storage::pattern_groups_per_machine(db, client_key);
  return std::move(one.front());
}

RowPage client_rows(Database& db, const std::string& client_key, const std::string& list,
                    std::size_t page, std::size_t per_page) {
  const ClientList* list_def = find_client_list(list);
  if (!list_def) throw std::invalid_argument("no such list: " + list);
  if (per_page == 0) per_page = kPortalRowsPerPage;
  const storage::RestTable* table = storage::find_rest_table(list);
  const bool answered = list_def->source == ListSource::answered_notes;
  const bool hosted = list_def->source != ListSource::pushed_rows && table;
  RowPage out;
  out.total = hosted ? storage::count_hosted_rows(db, *table, client_key, answered)
                     : storage::count_kind(db, client_key, list);
  std::tie(out.page, out.pages) = page_of(out.total, page, per_page);
  const std::size_t offset = (out.page - 1) * per_page;
  out.rows =
      hosted ? storage::hosted_rows_page(db, *table, client_key, answered,
                                         list_def->source == ListSource::sync_log, offset, per_page)
             : storage::kind_page(db, client_key, list, offset, per_page);
  return out;
}

}  // namespace korvel::cloud::portal
