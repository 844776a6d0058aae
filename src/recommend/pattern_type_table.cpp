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

double days_in(const Json& d, const char* key) { return num(d, key).value_or(0.0); }
int hour_in(const Json& d, const char* key) {
  const auto h = num(d, key);
  return h && *h >= 0 && *h < 24 ? static_cast<int>(*h) : -1;
}

std::optional<Member> read_copy_paste_flow(const Json& d, const EngineInputs&) {
  auto from = str(d, "from_app"), to = str(d, "to_app");
  auto per = num(d, "avg_times_per_day");
  if (!from || !to || !per || *from == *to) return std::nullopt;
  Member m = pair_member(*from, *to, *per);
  m.from = display_name(*from);
  m.to = display_name(*to);
  m.days = days_in(d, "days_active");
  m.hour = hour_in(d, "peak_hour");
  return m;
}

std::optional<Member> read_context_switching(const Json& d, const EngineInputs&) {
  auto a = str(d, "app_a"), b = str(d, "app_b");
  auto per = num(d, "avg_switches_per_day");
  if (!a || !b || !per || *a == *b) return std::nullopt;
  Member m = pair_member(*a, *b, *per);
  m.days = days_in(d, "days_observed");
  m.hour = hour_in(d, "peak_hour");
  return m;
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
  // One run on each day it was seen; the days it ran out of the days recorded make it daily
  // or not.
  m.per_day = 1.0;
  m.days = in.audit_days > 0 ? std::min<double>(*days, in.audit_days) : 0.0;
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
  m.days = days_in(d, "days_observed");
  m.hour = hour_in(d, "hour");
  return m;
}

std::optional<Member> read_short_frequent_task(const Json& d, const EngineInputs&) {
  auto app = str(d, "app_name");
  auto per = num(d, "avg_short_sessions_per_day");
  if (!app || !per) return std::nullopt;
  Member m = single_member("short", *app, *app, *per);
  m.object = m.apps[0];
  m.days = days_in(d, "days_observed");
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
  m.days = days_in(d, "days_observed");
  return m;
}

std::optional<Member> read_word_doc_revisit(const Json& d, const EngineInputs&) {
  auto doc = str(d, "document_name");
  auto per = num(d, "opens_per_day");
  if (!doc || !per) return std::nullopt;
  Member m = single_member("word", *doc, "Microsoft Word", *per);
  m.days = days_in(d, "days_observed");
  return m;
}

std::optional<Member> read_powerpoint_slide_rework(const Json& d, const EngineInputs& in) {
  auto deck = str(d, "presentation");
  auto slide = num(d, "slide_number"), visits = num(d, "visit_count");
  if (!deck || !slide || !visits) return std::nullopt;
  const auto it = in.slide_days.find({*deck, static_cast<std::int64_t>(*slide)});
  const int days = it == in.slide_days.end() ? 1 : std::max(1, it->second);
  Member m = single_member("slides", *deck, "Microsoft PowerPoint", *visits / days);
  m.part = "slide " + std::to_string(static_cast<long long>(*slide));
  if (it != in.slide_days.end()) m.days = days;
  return m;
}

std::optional<Member> read_sap_tcode_loop(const Json& d, const EngineInputs&) {
  auto tcode = str(d, "tcode");
  auto per = num(d, "avg_runs_per_day");
  if (!tcode || !per) return std::nullopt;
  Member m = single_member("sap", *tcode, "SAP", *per);
  m.days = days_in(d, "days_observed");
  return m;
}

std::optional<Member> read_accounting_module_thrash(const Json& d, const EngineInputs&) {
  auto app = str(d, "app");
  auto per = num(d, "avg_switches_per_day");
  if (!app || !per) return std::nullopt;
  Member m = single_member("accounting", *app, *app, *per);
  m.object = m.apps[0];
  m.days = days_in(d, "days_observed");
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
  if (it != in.sheet_days.end()) m.days = days;
  return m;
}

namespace pt = patterns;

using M = Measure;
constexpr std::array<PatternTypeRule, 11> kTable = {{
    {pt::COPY_PASTE_FLOW, read_copy_paste_flow, "transfers/day", 1.0, 0.8, M::kTransfer,
     "the mean span from a copy to leaving the application it went to"},
    {pt::CONTEXT_SWITCHING, read_context_switching, "switches/day", 0.25, 0.5, M::kNone, ""},
    {pt::DAILY_SEQUENCE, read_daily_sequence, "runs/day", 5.0, 0.6, M::kSequence,
     "the mean stretch of work in these applications around a run"},
    {pt::TIME_OF_DAY_HABIT, read_time_of_day_habit, "min/day at these hours", std::nullopt, 0.3,
     M::kNone, ""},
    {pt::SHORT_FREQUENT_TASK, read_short_frequent_task, "short tasks/day", 1.0, 0.6, M::kShortStay,
     "the mean length of a visit under two minutes"},
    {pt::MEETING_OVERLOAD, read_meeting_overload, "meetings/day", 5.0, 0.3, M::kNone, ""},
    {pt::WORD_DOC_REVISIT, read_word_doc_revisit, "opens/day", 4.0, 0.5, M::kDocument,
     "the mean time in the document per visit"},
    {pt::POWERPOINT_SLIDE_REWORK, read_powerpoint_slide_rework, "slide visits/day", 2.0, 0.5,
     M::kSlide, "the mean time on a slide of the deck per visit"},
    {pt::SAP_TCODE_LOOP, read_sap_tcode_loop, "runs/day", 2.0, 0.7, M::kTcode,
     "the mean time of one run of the transaction"},
    {pt::ACCOUNTING_MODULE_THRASH, read_accounting_module_thrash, "module switches/day", 0.25, 0.5,
     M::kNone, ""},
    {pt::EXCEL_SHEET_REWORK, read_excel_sheet_rework, "sheet visits/day", 2.0, 0.5, M::kSheet,
     "the mean time on a sheet of the workbook per visit"},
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

namespace {

// At most this share of the days recorded makes work weekly or irregular rather than daily.
constexpr double WEEKLY_SHARE = 0.3;

std::optional<double> measured_seconds(const PatternTypeRule& rule, const Member& m,
                                       const Measures& ms, int anchor_hour) {
  auto mean_of = [](const auto& map, const auto& key) -> std::optional<double> {
    const auto it = map.find(key);
    return it == map.end() ? std::nullopt : it->second.mean();
  };
  switch (rule.measure) {
    case Measure::kTransfer:
      return mean_of(ms.transfer, std::pair{m.from, m.to});
    case Measure::kSequence: {
      if (m.apps.size() != 3) return std::nullopt;
      const auto it = ms.sequences.find({m.apps[0], m.apps[1], m.apps[2]});
      if (it == ms.sequences.end()) return std::nullopt;
      if (anchor_hour >= 0) return mean_of(it->second.stretch_by_hour, anchor_hour);
      Stat all;
      for (const auto& [hour, st] : it->second.stretch_by_hour) {
        all.sum += st.sum;
        all.n += st.n;
      }
      return all.mean();
    }
    case Measure::kShortStay:
      return mean_of(ms.short_stay, m.apps.front());
    case Measure::kDocument:
      return mean_of(ms.document_open, m.object);
    case Measure::kSlide:
      return mean_of(ms.slide_visit, m.object);
    case Measure::kTcode:
      return mean_of(ms.tcode, m.object);
    case Measure::kSheet:
      return mean_of(ms.sheet_visit, m.object);
    case Measure::kNone:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

Estimate estimate_of(std::string_view type, const std::vector<const Member*>& members,
                     const Measures& measures, int audit_days, int anchor_hour,
                     std::optional<double> minutes_per_day) {
  const PatternTypeRule& rule = *rule_for(type);
  Estimate e;
  e.unit = std::string(rule.unit);
  e.share = rule.share;
  e.minutes_each = rule.minutes_each;
  // Days seen out of the days recorded; a row that does not say counts as every day.
  double days = 0.0;
  for (const Member* m : members) days = std::max(days, m->days);
  const double seen = audit_days > 0 && days > 0 ? std::min(1.0, days / audit_days) : 1.0;
  e.weekly = audit_days >= 5 && seen <= WEEKLY_SHARE;
  if (minutes_per_day) {
    e.per_day = *minutes_per_day;
    return e;
  }
  double per_active_day = 0.0;
  for (const Member* m : members) per_active_day += m->per_day;
  e.per_day = per_active_day * seen;
  if (!rule.minutes_each) return e;
  // Measured minutes, weighted by how often each member's work happens.
  double weighted = 0.0, weight = 0.0;
  for (const Member* m : members) {
    const auto s = measured_seconds(rule, *m, measures, anchor_hour);
    if (!s) return e;  // one member unmeasured: the stated default for all
    weighted += *s / 60.0 * std::max(m->per_day, 1e-9);
    weight += std::max(m->per_day, 1e-9);
  }
  if (weight > 0) {
    e.minutes_each = weighted / weight;
    e.basis = "measured, " + std::string(rule.measured_as);
  }
  return e;
}

}  // namespace korvel::recommend
