#include "sync/datasets.h"

#include <algorithm>
#include <stdexcept>

#include "config/app_names.h"
#include "core/rounding.h"
#include "core/timestamp.h"
#include "store/activity.h"
#include "store/db.h"
#include "sync/row_text.h"
#include "sync/title.h"

namespace korvel::sync {
namespace {

using vocabulary::upload_kind;
using vocabulary::UploadKind;

constexpr const UploadKind& kClientProfile = upload_kind("client_profile");
constexpr const UploadKind& kAppUsage = upload_kind("app_usage");
constexpr const UploadKind& kDeepDiveConfig = upload_kind("deep_dive_config");
constexpr const UploadKind& kPatterns = upload_kind("patterns");
constexpr const UploadKind& kRecommendations = upload_kind("recommendations");
constexpr const UploadKind& kDiscoveryNotes = upload_kind("discovery_notes");

// The JSON value of a stored JSON text; null when empty, NULL or not JSON.
core::Json parsed_or_null(const core::Json& stored) {
  if (!stored.is_string() || stored.get_ref<const std::string&>().empty()) return nullptr;
  auto parsed = core::parse_json(stored.get_ref<const std::string&>());
  return parsed ? std::move(*parsed) : core::Json(nullptr);
}

core::Json module_or_unknown(const core::Json& module) {
  return truthy(module) ? module : core::Json("unknown");
}

void report(Console& console, const SendResult& result, const std::string& success,
            const std::string& failure_label) {
  if (result.ok) {
    console.line("    ✓ " + std::to_string(result.count) + success);
  } else {
    console.line("    ✗ " + failure_label + " failed: " + result.error.value_or(""));
  }
}

DatasetPlan nothing(std::string line) {
  DatasetPlan plan;
  plan.nothing = std::move(line);
  return plan;
}

DatasetPlan sending(Outgoing outgoing) {
  DatasetPlan plan;
  plan.outgoing = std::move(outgoing);
  return plan;
}

// Prints the plan's lines; the send result, or nullopt when there was nothing to send.
std::optional<SendResult> carry_out(SyncAgent& agent, const DatasetPlan& plan) {
  for (const auto& note : plan.notes) agent.console().line(note);
  if (!plan.outgoing) {
    agent.console().line(plan.nothing);
    return std::nullopt;
  }
  return agent.transport().send(*plan.outgoing);
}

}  // namespace

const std::vector<std::string>& deep_dive_config_columns() {
  static const std::vector<std::string> columns = {"app_name", "enabled",    "do_not_track",
                                                   "module",   "enabled_at", "dnt_at"};
  return columns;
}

std::int64_t days_monitored(const std::optional<std::string>& first,
                            const std::optional<std::string>& last) {
  if (!first || !last) return 0;
  const auto a = core::parse_timestamp(*first);
  const auto b = core::parse_timestamp(*last);
  if (!a || !b) return 1;
  return store::days_inclusive(a->time, b->time);
}

core::Json client_profile_row(SyncAgent& agent, const LocalStats& stats) {
  const SyncConfig& c = agent.config();
  const std::int64_t days = days_monitored(stats.date_range_first, stats.date_range_last);
  core::Json row = core::Json::object();
  row["client_key"] = c.client_key;
  row["client_name"] = c.client_name;
  row["industry"] = c.industry;
  row["staff_role"] = c.staff_role;
  row["company_size"] = c.company_size;
  row["tools_used"] = c.tools_used;
  row["main_tasks"] = c.main_tasks;
  row["role_description"] = c.role_description;
  row["audit_week"] = c.audit_mode == "deepdive" ? 2 : 1;
  row["last_synced"] = core::utc_timestamp(agent.clock());
  row["total_events"] = stats.total_events;
  row["unique_apps"] = stats.unique_apps;
  row["pattern_count"] = stats.pattern_count;
  row["answered_notes"] = stats.answered_notes;
  row["date_range_first"] =
      stats.date_range_first ? core::Json(*stats.date_range_first) : core::Json(nullptr);
  row["date_range_last"] =
      stats.date_range_last ? core::Json(*stats.date_range_last) : core::Json(nullptr);
  row["days_monitored"] = days;
  if (stats.total_active_mins != 0.0) {
    row["active_hours_per_day"] = core::round_half_even(
        stats.total_active_mins / 60.0 / static_cast<double>(std::max<std::int64_t>(days, 1)), 1);
  } else {
    row["active_hours_per_day"] = 0;
  }
  row["events_captured"] = stats.total_events;
  row["app_version"] = c.app_version;
  return row;
}

DatasetPlan plan_client_profile(SyncAgent& agent, const LocalStats& stats) {
  return sending(
      outgoing_of(kClientProfile, core::Json::array({client_profile_row(agent, stats)})));
}

bool sync_client_profile(SyncAgent& agent, const LocalStats& stats) {
  Console& console = agent.console();
  console.line("  Syncing client profile...");
  const SendResult result = *carry_out(agent, plan_client_profile(agent, stats));
  if (result.ok) {
    console.line("    ✓ Client profile synced (v" + agent.config().app_version +
                 (stats.update_available ? ", update available" : "") + ")");
  } else {
    console.line("    ✗ Client profile failed: " + result.error.value_or(""));
  }
  return result.ok;
}

DatasetPlan plan_app_usage(SyncAgent& agent) {
  Transport& t = agent.transport();
  store::FocusDwell dwell;
  t.read_local([&](store::Connection& conn) {
    dwell = store::focus_dwell(
        conn, {config::sync_noise_apps(), nullptr, store::ZoneRule::kIgnoreOffsets});
  });
  if (dwell.focus_events == 0) return nothing("    No app usage data.");

  // Minutes per raw name, in the order names first gained time.
  std::vector<store::AppDwell> totals = std::move(dwell.apps);
  std::stable_sort(totals.begin(), totals.end(),
                   [](const auto& a, const auto& b) { return a.minutes > b.minutes; });
  if (totals.size() > 15) totals.resize(15);

  core::Json rows = core::Json::array();
  for (const auto& [name, minutes] : totals) {
    core::Json row = core::Json::object();
    row["client_key"] = agent.config().client_key;
    row["app_name"] = config::clean_app_name(name);
    row["minutes"] = core::round_to_int(minutes);
    row["synced_at"] = core::utc_timestamp(agent.clock());
    rows.push_back(std::move(row));
  }

  DatasetPlan plan;
  store::NameSet ignored;
  t.read_local([&](store::Connection& conn) {
    ignored = store::do_not_track_names(conn, config::shared_app_names());
  });
  if (!ignored.empty()) {
    core::Json kept = core::Json::array();
    size_t dropped = 0;
    for (auto& row : rows) {
      if (ignored.count(row["app_name"].get<std::string>())) {
        ++dropped;
      } else {
        kept.push_back(std::move(row));
      }
    }
    rows = std::move(kept);
    plan.notes.push_back("    DD-DNT filter: " + std::to_string(dropped) + " app(s) excluded (" +
                         std::to_string(ignored.size()) + " ignored app(s) configured)");
  }
  plan.outgoing = outgoing_of(kAppUsage, std::move(rows));
  return plan;
}

bool sync_app_usage(SyncAgent& agent) {
  Console& console = agent.console();
  console.line("  Syncing app usage...");
  const auto result = carry_out(agent, plan_app_usage(agent));
  if (!result) return true;
  report(console, *result, " app usage rows synced", "App usage");
  return result->ok;
}

DatasetPlan plan_deep_dive_config(SyncAgent& agent) {
  Transport& t = agent.transport();
  if (!t.table_exists("deep_dive_config")) {
    return nothing("    deep_dive_config table not found — skipping.");
  }
  const auto stored = t.load_local(
      "SELECT app_name, enabled, do_not_track, module, enabled_at, dnt_at FROM deep_dive_config");
  if (stored.empty()) return nothing("    No deep dive config.");
  core::Json rows = core::Json::array();
  for (const auto& r : stored) {
    core::Json row = core::Json::object();
    row["client_key"] = agent.config().client_key;
    row["app_name"] = field(r, "app_name");
    row["enabled"] = truthy(field(r, "enabled"));
    row["do_not_track"] = truthy(field(r, "do_not_track"));
    row["module"] = module_or_unknown(field(r, "module"));
    row["enabled_at"] = field(r, "enabled_at");
    row["dnt_at"] = field(r, "dnt_at");
    row["synced_at"] = core::utc_timestamp(agent.clock());
    rows.push_back(std::move(row));
  }
  return sending(outgoing_of(kDeepDiveConfig, std::move(rows)));
}

bool sync_deep_dive_config(SyncAgent& agent) {
  Console& console = agent.console();
  console.line("  Syncing deep dive config...");
  const auto result = carry_out(agent, plan_deep_dive_config(agent));
  if (!result) return true;
  report(console, *result, " deep dive config rows synced", "Deep dive config");
  return result->ok;
}

void pull_deep_dive_config(SyncAgent& agent) {
  Console& console = agent.console();
  Transport& t = agent.transport();
  console.line("  Pulling Do Not Monitor config from Supabase...");
  if (!t.table_exists("deep_dive_config")) {
    console.line("    deep_dive_config table not found locally — skipping pull.");
    return;
  }
  const platform::HttpResult result = t.select("deep_dive_config", deep_dive_config_columns());
  if (auto* err = std::get_if<platform::TransportError>(&result)) {
    console.line("    Could not reach Supabase for DD config: " + err->description +
                 " — using local settings.");
    return;
  }
  const auto& response = std::get<platform::HttpResponse>(result);
  if (response.status != 200) {
    console.line("    Supabase returned " + std::to_string(response.status) +
                 " — using local settings.");
    return;
  }
  const auto parsed = core::parse_json(response.body);
  if (!parsed) {
    throw SyncError("Supabase answered the Do Not Monitor pull with a body that is not JSON: " +
                    first_chars(response.body, 200));
  }
  if (parsed->is_array() && parsed->empty()) {
    console.line("    No Do Not Monitor settings found in Supabase.");
    return;
  }
  try {
    if (!parsed->is_array()) throw std::runtime_error("the answer is not a JSON array");
    store::Connection conn(agent.config().db_path);
    store::Transaction transaction(conn);
    int dnt = 0;
    for (const auto& row : *parsed) {
      if (!row.is_object()) throw std::runtime_error("a pulled row is not a JSON object");
      const core::Json& app = field(row, "app_name");
      if (app.is_null()) throw std::runtime_error("a pulled row has no app_name");
      const bool do_not_track = truthy(field(row, "do_not_track"));
      if (do_not_track) ++dnt;
      conn.run(
          "INSERT INTO deep_dive_config (app_name, enabled, do_not_track, module, enabled_at, "
          "dnt_at) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(app_name) DO UPDATE SET "
          "enabled = excluded.enabled, do_not_track = excluded.do_not_track, "
          "module = excluded.module, enabled_at = excluded.enabled_at, dnt_at = excluded.dnt_at",
          {value_of(app), std::int64_t{truthy(field(row, "enabled")) ? 1 : 0},
           std::int64_t{do_not_track ? 1 : 0}, value_of(module_or_unknown(field(row, "module"))),
           value_of(field(row, "enabled_at")), value_of(field(row, "dnt_at"))});
    }
    transaction.commit();
    console.line("    ✓ " + std::to_string(parsed->size()) + " app configs applied (" +
                 std::to_string(dnt) + " Do Not Monitor)");
  } catch (const std::exception& e) {
    console.line(std::string("    Could not write DD config to local DB: ") + e.what());
  }
}

DatasetPlan plan_patterns(SyncAgent& agent) {
  const auto stored = agent.transport().load_local(
      "SELECT pattern_type, description, confidence, detail, detected_at FROM patterns "
      "ORDER BY confidence DESC");
  if (stored.empty()) return nothing("    No patterns found.");
  core::Json rows = core::Json::array();
  for (const auto& r : stored) {
    core::Json detail = nullptr;
    const core::Json& text = field(r, "detail");
    if (text.is_string() && !text.get_ref<const std::string&>().empty()) {
      auto parsed = core::parse_json(text.get_ref<const std::string&>());
      if (!parsed) {
        throw SyncError("a stored pattern detail is not valid JSON: " +
                        first_chars(text.get_ref<const std::string&>(), 200));
      }
      detail = std::move(*parsed);
    }
    core::Json row = core::Json::object();
    row["client_key"] = agent.config().client_key;
    row["pattern_type"] = field(r, "pattern_type");
    row["description"] = field(r, "description");
    row["confidence"] = field(r, "confidence");
    row["detail"] = std::move(detail);
    row["detected_at"] = field(r, "detected_at");
    row["synced_at"] = core::utc_timestamp(agent.clock());
    rows.push_back(std::move(row));
  }
  return sending(outgoing_of(kPatterns, std::move(rows)));
}

bool sync_patterns(SyncAgent& agent) {
  Console& console = agent.console();
  console.line("  Syncing patterns...");
  const auto result = carry_out(agent, plan_patterns(agent));
  if (!result) return true;
  report(console, *result, " patterns synced", "Patterns");
  return result->ok;
}

DatasetPlan plan_recommendations(SyncAgent& agent) {
  Transport& t = agent.transport();
  if (!t.table_exists("recommendations")) {
    return nothing("    recommendations table not found locally -- skipping.");
  }
  const auto stored = t.load_local(
      "SELECT rowid AS local_rowid, pattern_type, pattern_description, tool_suggestion, "
      "time_saving_per_day, complexity, recommendation, likely_processes, "
      "confirmation_questions, automation_scenarios, priority_score, generated_at "
      "FROM recommendations ORDER BY priority_score DESC");
  if (stored.empty()) return nothing("    No recommendations found.");
  core::Json rows = core::Json::array();
  std::vector<std::string> titles;
  std::vector<std::int64_t> rowids;
  for (const auto& r : stored) {
    const core::Json& rowid = field(r, "local_rowid");
    rowids.push_back(rowid.is_number_integer() ? rowid.get<std::int64_t>() : 0);
    titles.push_back(derive_title(text_of(field(r, "pattern_description")),
                                  text_of(field(r, "recommendation")), rowids.back()));
    core::Json row = core::Json::object();
    row["client_key"] = agent.config().client_key;
    row["local_rowid"] = rowid;
    row["title"] = titles.back();
    for (const char* key : {"pattern_type", "pattern_description", "tool_suggestion",
                            "time_saving_per_day", "complexity", "recommendation"}) {
      row[key] = field(r, key);
    }
    for (const char* key : {"likely_processes", "confirmation_questions", "automation_scenarios"}) {
      row[key] = parsed_or_null(field(r, key));
    }
    row["priority_score"] = field(r, "priority_score");
    row["generated_at"] = field(r, "generated_at");
    row["synced_at"] = core::utc_timestamp(agent.clock());
    rows.push_back(std::move(row));
  }
  // The endpoint merges a client's rows by title.
  const auto distinct = distinct_titles(titles, rowids);
  for (size_t i = 0; i < distinct.size(); ++i) rows[i]["title"] = distinct[i];
  return sending(outgoing_of(kRecommendations, std::move(rows)));
}

bool sync_recommendations(SyncAgent& agent) {
  Console& console = agent.console();
  console.line("  Syncing recommendations...");
  const auto result = carry_out(agent, plan_recommendations(agent));
  if (!result) return true;
  report(console, *result, " recommendations synced", "Recommendations");
  return result->ok;
}

DatasetPlan plan_discovery_notes(SyncAgent& agent) {
  Transport& t = agent.transport();
  if (!t.table_exists("discovery_notes")) {
    return nothing("    discovery_notes table not found locally -- skipping.");
  }
  const auto stored = t.load_local(
      "SELECT recommendation_id, question, answer, updated_at FROM discovery_notes "
      "WHERE answer IS NOT NULL AND answer != ''");
  if (stored.empty()) return nothing("    No discovery notes.");
  core::Json rows = core::Json::array();
  for (const auto& r : stored) {
    core::Json row = core::Json::object();
    row["client_key"] = agent.config().client_key;
    row["recommendation_id"] = field(r, "recommendation_id");
    row["question"] = field(r, "question");
    row["answer"] = field(r, "answer");
    row["answered_by"] = "client";
    row["client_updated_at"] = field(r, "updated_at");
    row["synced_at"] = core::utc_timestamp(agent.clock());
    rows.push_back(std::move(row));
  }
  return sending(outgoing_of(kDiscoveryNotes, std::move(rows)));
}

bool sync_discovery_notes(SyncAgent& agent) {
  Console& console = agent.console();
  console.line("  Syncing discovery notes...");
  const auto result = carry_out(agent, plan_discovery_notes(agent));
  if (!result) return true;
  report(console, *result, " discovery notes synced", "Discovery notes");
  return result->ok;
}

namespace {

// The run's datasets, one per upload kind in the records' order.
constexpr auto kDatasets = std::to_array<Dataset>({
    {&kClientProfile, plan_client_profile, sync_client_profile},
    {&kAppUsage, [](SyncAgent& a, const LocalStats&) { return plan_app_usage(a); },
     [](SyncAgent& a, const LocalStats&) { return sync_app_usage(a); }},
    {&kDeepDiveConfig, [](SyncAgent& a, const LocalStats&) { return plan_deep_dive_config(a); },
     [](SyncAgent& a, const LocalStats&) { return sync_deep_dive_config(a); }},
    {&kPatterns, [](SyncAgent& a, const LocalStats&) { return plan_patterns(a); },
     [](SyncAgent& a, const LocalStats&) { return sync_patterns(a); }},
    {&kRecommendations, [](SyncAgent& a, const LocalStats&) { return plan_recommendations(a); },
     [](SyncAgent& a, const LocalStats&) { return sync_recommendations(a); }},
    {&kDiscoveryNotes, [](SyncAgent& a, const LocalStats&) { return plan_discovery_notes(a); },
     [](SyncAgent& a, const LocalStats&) { return sync_discovery_notes(a); }},
    {&upload_kind("workflow_aggregates"),
     [](SyncAgent& a, const LocalStats&) { return plan_workflow_aggregates(a); },
     [](SyncAgent& a, const LocalStats&) { return sync_workflow_aggregates(a); }},
});

constexpr bool datasets_follow_upload_kinds() {
  if (kDatasets.size() != vocabulary::kUploadKinds.size()) return false;
  for (size_t i = 0; i < kDatasets.size(); ++i) {
    if (kDatasets[i].kind != &vocabulary::kUploadKinds[i]) return false;
  }
  return true;
}
static_assert(datasets_follow_upload_kinds(), "one dataset per upload kind, in the kinds' order");

}  // namespace

std::span<const Dataset> datasets() { return kDatasets; }

DatasetPlan plan_dataset(SyncAgent& agent, const std::string& name, const LocalStats& stats) {
  for (const auto& d : kDatasets) {
    if (d.kind->agent_name == name) return d.plan(agent, stats);
  }
  throw std::invalid_argument("unknown dataset: " + name);
}

}  // namespace korvel::sync
