#include "recommend/pattern_type_table.h"

#include <algorithm>
#include <array>

#include "patterns/pattern_types.h"
#include "recommend/display_names.h"

namespace korvel::recommend {
namespace {

using core::Json;

std::optional<double> num(const Json& d, const char* key) {
  if (!d.is_object() || !d.contains(key)) return std::nullopt;
  const Json& v = d.at(key);
  if (!v.is_number() || v.is_boolean()) return std::nullopt;
  return v.get<double>();
}

std::optional<std::string> str(const Json& d, const char* key) {
  if (!d.is_object() || !d.contains(key) || !d.at(key).is_string()) return std::nullopt;
  std::string s = d.at(key).get<std::string>();
  if (s.empty()) return std::nullopt;
  return s;
}

// Two applications in either direction make one candidate.
Member pair_member(const std::string& a, const std::string& b, double per_day) {
  Member m;
  const auto& [lo, hi] = std::minmax(a, b);
  m.apps = {display_name(lo), display_name(hi)};
  m.key = "pair|" + lo + "|" + hi;
  m.per_day = per_day;
  return m;
}

// One application, or one object in a fixed application.
Member single_member(const std::string& prefix, const std::string& object, std::string_view app,
                     double per_day) {
  Member m;
  m.key = prefix + "|" + object;
  m.apps = {display_name(app)};
  m.object = object;
  m.per_day = per_day;
  return m;
}

std::optional<Member> read_copy_paste_flow(const Json& d, const EngineInputs&) {
  auto from = str(d, "from_app"), to = str(d, "to_app");
  auto per = num(d, "avg_times_per_day");
  if (!from || !to || !per || *from == *to) return std::nullopt;
  Member m = pair_member(*from, *to, *per);
  m.from = display_name(*from);
  m.to = display_name(*to);
  return m;
}

std::optional<Member> read_context_switching(const Json& d, const EngineInputs&) {
  auto a = str(d, "app_a"), b = str(d, "app_b");
  auto per = num(d, "avg_switches_per_day");
  if (!a || !b || !per || *a == *b) return std::nullopt;
  return pair_member(*a, *b, *per);
}

std::optional<Member> read_daily_sequence(const Json& d, const EngineInputs& in) {
  if (!d.is_object() || !d.contains("sequence") || !d.at("sequence").is_array() ||
      d.at("sequence").size() != 3)
    return std::nullopt;
  auto days = num(d, "days_observed");
  if (!days || *days <= 0) return std::nullopt;
  Member m;
  m.key = "sequence";
  for (const Json& a : d.at("sequence")) {
    if (!a.is_string() || a.get<std::string>().empty()) return std::nullopt;
    m.key += "|" + a.get<std::string>();
    const std::string app = display_name(a.get<std::string>());
    if (std::find(m.apps.begin(), m.apps.end(), app) == m.apps.end()) m.apps.push_back(app);
    m.object += (m.object.empty() ? "" : " → ") + app;
  }
  // Runs per working day: the days it ran out of the days recorded.
  m.per_day = in.audit_days > 0 ? std::min(1.0, *days / in.audit_days) : 1.0;
  m.part = std::to_string(static_cast<long long>(*days));
  return m;
}

std::optional<Member> read_time_of_day_habit(const Json& d, const EngineInputs&) {
  auto app = str(d, "app_name"), label = str(d, "hour_label");
  auto mins = num(d, "avg_total_min");
  if (!app || !label || !mins) return std::nullopt;
  Member m = single_member("habit", *app, *app, *mins);
  m.object = m.apps[0];
  m.part = *label;
  return m;
}

std::optional<Member> read_short_frequent_task(const Json& d, const EngineInputs&) {
  auto app = str(d, "app_name");
  auto per = num(d, "avg_short_sessions_per_day");
  if (!app || !per) return std::nullopt;
  Member m = single_member("short", *app, *app, *per);
  m.object = m.apps[0];
  return m;
}

std::optional<Member> read_meeting_overload(const Json& d, const EngineInputs&) {
  auto per = num(d, "avg_meetings_per_day");
  if (!per) return std::nullopt;
  Member m;
  m.key = "meetings";
  if (num(d, "teams_meetings").value_or(0) > 0) m.apps.push_back("Microsoft Teams");
  if (num(d, "zoom_meetings").value_or(0) > 0) m.apps.push_back("Zoom");
  m.per_day = *per;
  return m;
}

std::optional<Member> read_word_doc_revisit(const Json& d, const EngineInputs&) {
  auto doc = str(d, "document_name");
  auto per = num(d, "opens_per_day");
  if (!doc || !per) return std::nullopt;
  return single_member("word", *doc, "Microsoft Word", *per);
}

std::optional<Member> read_powerpoint_slide_rework(const Json& d, const EngineInputs& in) {
  auto deck = str(d, "presentation");
  auto slide = num(d, "slide_number"), visits = num(d, "visit_count");
  if (!deck || !slide || !visits) return std::nullopt;
  const auto it = in.slide_days.find({*deck, static_cast<std::int64_t>(*slide)});
  const int days = it == in.slide_days.end() ? 1 : std::max(1, it->second);
  Member m = single_member("slides", *deck, "Microsoft PowerPoint", *visits / days);
  m.part = "slide " + std::to_string(static_cast<long long>(*slide));
  return m;
}

std::optional<Member> read_sap_tcode_loop(const Json& d, const EngineInputs&) {
  auto tcode = str(d, "tcode");
  auto per = num(d, "avg_runs_per_day");
  if (!tcode || !per) return std::nullopt;
  return single_member("sap", *tcode, "SAP", *per);
}

std::optional<Member> read_accounting_module_thrash(const Json& d, const EngineInputs&) {
  auto app = str(d, "app");
  auto per = num(d, "avg_switches_per_day");
  if (!app || !per) return std::nullopt;
  Member m = single_member("accounting", *app, *app, *per);
  m.object = m.apps[0];
  return m;
}

std::optional<Member> read_excel_sheet_rework(const Json& d, const EngineInputs& in) {
  auto book = str(d, "workbook_name"), sheet = str(d, "sheet_name");
  auto visits = num(d, "visit_count");
  if (!book || !sheet || !visits) return std::nullopt;
  const auto it = in.sheet_days.find({*book, *sheet});
  const int days = it == in.sheet_days.end() ? 1 : std::max(1, it->second);
  Member m = single_member("sheets", *book, "Microsoft Excel", *visits / days);
  m.part = *sheet;
  return m;
}

namespace pt = patterns;

constexpr std::array<PatternTypeRule, 11> kTable = {{
    {pt::COPY_PASTE_FLOW, read_copy_paste_flow, "transfers/day", 1.0, 0.8},
    {pt::CONTEXT_SWITCHING, read_context_switching, "switches/day", 0.25, 0.5},
    {pt::DAILY_SEQUENCE, read_daily_sequence, "runs/day", 5.0, 0.6},
    {pt::TIME_OF_DAY_HABIT, read_time_of_day_habit, "min/day at these hours", std::nullopt, 0.3},
    {pt::SHORT_FREQUENT_TASK, read_short_frequent_task, "short tasks/day", 1.0, 0.6},
    {pt::MEETING_OVERLOAD, read_meeting_overload, "meetings/day", 5.0, 0.3},
    {pt::WORD_DOC_REVISIT, read_word_doc_revisit, "opens/day", 4.0, 0.5},
    {pt::POWERPOINT_SLIDE_REWORK, read_powerpoint_slide_rework, "slide visits/day", 2.0, 0.5},
    {pt::SAP_TCODE_LOOP, read_sap_tcode_loop, "runs/day", 2.0, 0.7},
    {pt::ACCOUNTING_MODULE_THRASH, read_accounting_module_thrash, "module switches/day", 0.25, 0.5},
    {pt::EXCEL_SHEET_REWORK, read_excel_sheet_rework, "sheet visits/day", 2.0, 0.5},
}};

static_assert(kTable.size() == pt::PATTERN_TYPES.size(), "one rule per pattern type");

}  // namespace

const PatternTypeRule* rule_for(std::string_view type) {
  for (const PatternTypeRule& r : kTable)
    if (r.type == type) return &r;
  return nullptr;
}

std::optional<Member> read_member(const PatternFact& fact, const EngineInputs& in) {
  const PatternTypeRule* rule = rule_for(fact.type);
  if (!rule) return std::nullopt;
  auto m = rule->read(fact.detail, in);
  if (!m || m->per_day < 0) return std::nullopt;
  m->type = fact.type;
  m->fact = fact;
  return m;
}

}  // namespace korvel::recommend
