#include "recommend/pattern_type_table.h"

#include <algorithm>
#include <array>

#include "recommend/display_names.h"
#include "vocabulary/pattern_details.h"

namespace korvel::recommend {
namespace {

using core::Json;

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

int hour_in(std::int64_t h) { return h >= 0 && h < 24 ? static_cast<int>(h) : -1; }

// A browser end whose measured copies fall mostly on one known web application's pages is
// that application, named and priced as it.
void name_web_product(Member& m, const Measures& ms) {
  for (std::string* end : {&m.from, &m.to}) {
    if (!is_browser(*end)) continue;
    auto copies = [&](const std::string& name) -> std::int64_t {
      const auto it =
          ms.transfer.find(end == &m.from ? std::pair{name, m.to} : std::pair{m.from, name});
      return it == ms.transfer.end() ? 0 : it->second.n;
    };
    std::int64_t most = copies(*end);
    std::string product;
    for (std::string_view p : WEB_PRODUCTS) {
      if (const std::int64_t n = copies(std::string(p)); n > most) {
        most = n;
        product = p;
      }
    }
    if (product.empty()) continue;
    std::replace(m.apps.begin(), m.apps.end(), *end, product);
    m.browser = *end;
    *end = product;
    m.key += "|" + product;
  }
}

std::optional<Member> read_copy_paste_flow(const vocabulary::CopyPasteFlow& d,
                                           const EngineInputs& in) {
  if (d.from_app == d.to_app) return std::nullopt;
  Member m = pair_member(d.from_app, d.to_app, d.avg_times_per_day);
  m.from = display_name(d.from_app);
  m.to = display_name(d.to_app);
  name_web_product(m, in.measures);
  m.days = static_cast<double>(d.days_active);
  m.hour = hour_in(d.peak_hour);
  return m;
}

std::optional<Member> read_context_switching(const vocabulary::ContextSwitching& d,
                                             const EngineInputs&) {
  if (d.app_a == d.app_b) return std::nullopt;
  Member m = pair_member(d.app_a, d.app_b, d.avg_switches_per_day);
  m.days = static_cast<double>(d.days_observed);
  m.hour = hour_in(d.peak_hour);
  return m;
}

std::optional<Member> read_daily_sequence(const vocabulary::DailySequence& d,
                                          const EngineInputs& in) {
  if (d.sequence.size() != 3 || d.days_observed <= 0) return std::nullopt;
  Member m;
  m.key = "sequence";
  for (const std::string& a : d.sequence) {
    m.key += "|" + a;
    const std::string app = display_name(a);
    if (std::find(m.apps.begin(), m.apps.end(), app) == m.apps.end()) m.apps.push_back(app);
    m.object += (m.object.empty() ? "" : " → ") + app;
  }
  // One run on each day it was seen; the days it ran out of the days recorded make it daily
  // or not.
  const auto days = static_cast<double>(d.days_observed);
  m.per_day = 1.0;
  m.days = in.audit_days > 0 ? std::min<double>(days, in.audit_days) : 0.0;
  m.part = std::to_string(static_cast<long long>(d.days_observed));
  return m;
}

std::optional<Member> read_time_of_day_habit(const vocabulary::TimeOfDayHabit& d,
                                             const EngineInputs&) {
  Member m = single_member("habit", d.app_name, d.app_name, d.avg_total_min);
  m.object = m.apps[0];
  m.part = d.hour_label;
  m.days = static_cast<double>(d.days_observed);
  m.hour = hour_in(d.hour);
  return m;
}

std::optional<Member> read_short_frequent_task(const vocabulary::ShortFrequentTask& d,
                                               const EngineInputs&) {
  Member m = single_member("short", d.app_name, d.app_name, d.avg_short_sessions_per_day);
  m.object = m.apps[0];
  m.days = static_cast<double>(d.days_observed);
  return m;
}

std::optional<Member> read_meeting_overload(const vocabulary::MeetingOverload& d,
                                            const EngineInputs& in) {
  Member m;
  m.key = "meetings";
  if (d.teams_meetings > 0) m.apps.push_back("Microsoft Teams");
  if (d.zoom_meetings > 0) m.apps.push_back("Zoom");
  m.per_day = d.avg_meetings_per_day;
  m.days = static_cast<double>(d.days_observed);
  // The row counts every return to a call window as a meeting; the rows themselves tell
  // a call left and rejoined from a new one.
  const auto& by_day = in.measures.meetings_by_day;
  if (!by_day.empty()) {
    int meetings = 0;
    for (const auto& [day, n] : by_day) meetings += n;
    m.days = static_cast<double>(by_day.size());
    m.per_day = meetings / m.days;
  }
  return m;
}

std::optional<Member> read_word_doc_revisit(const vocabulary::WordDocRevisit& d,
                                            const EngineInputs&) {
  Member m = single_member("word", d.document_name, "Microsoft Word", d.opens_per_day);
  m.days = static_cast<double>(d.days_observed);
  return m;
}

std::optional<Member> read_powerpoint_slide_rework(const vocabulary::PowerpointSlideRework& d,
                                                   const EngineInputs& in) {
  const auto it = in.slide_days.find({d.presentation, d.slide_number});
  const int days = it == in.slide_days.end() ? 1 : std::max(1, it->second);
  Member m = single_member("slides", d.presentation, "Microsoft PowerPoint",
                           static_cast<double>(d.visit_count) / days);
  m.part = "slide " + std::to_string(static_cast<long long>(d.slide_number));
  if (it != in.slide_days.end()) m.days = days;
  return m;
}

std::optional<Member> read_sap_tcode_loop(const vocabulary::SapTcodeLoop& d, const EngineInputs&) {
  Member m = single_member("sap", d.tcode, "SAP", d.avg_runs_per_day);
  m.days = static_cast<double>(d.days_observed);
  return m;
}

std::optional<Member> read_accounting_module_thrash(const vocabulary::AccountingModuleThrash& d,
                                                    const EngineInputs&) {
  Member m = single_member("accounting", d.app, d.app, d.avg_switches_per_day);
  m.object = m.apps[0];
  m.days = static_cast<double>(d.days_observed);
  return m;
}

std::optional<Member> read_excel_sheet_rework(const vocabulary::ExcelSheetRework& d,
                                              const EngineInputs& in) {
  const auto it = in.sheet_days.find({d.workbook_name, d.sheet_name});
  const int days = it == in.sheet_days.end() ? 1 : std::max(1, it->second);
  Member m = single_member("sheets", d.workbook_name, "Microsoft Excel",
                           static_cast<double>(d.visit_count) / days);
  m.part = d.sheet_name;
  if (it != in.sheet_days.end()) m.days = days;
  return m;
}

// A reader of the stored detail of one type, through the type's own detail struct.
template <class Detail, std::optional<Member> (*read)(const Detail&, const EngineInputs&)>
std::optional<Member> reads(const Json& detail, const EngineInputs& in) {
  const auto d = vocabulary::read_detail<Detail>(detail);
  return d ? read(*d, in) : std::nullopt;
}

namespace v = vocabulary;

// A type's reader, named by the detail struct it reads.
struct TypeReader {
  std::string_view type;
  std::optional<Member> (*read)(const Json& detail, const EngineInputs& in);
};

template <class Detail, std::optional<Member> (*read)(const Detail&, const EngineInputs&)>
constexpr TypeReader reader() {
  return {Detail::kType, reads<Detail, read>};
}

constexpr std::array<TypeReader, 11> kReaders = {{
    reader<v::CopyPasteFlow, read_copy_paste_flow>(),
    reader<v::ContextSwitching, read_context_switching>(),
    reader<v::DailySequence, read_daily_sequence>(),
    reader<v::TimeOfDayHabit, read_time_of_day_habit>(),
    reader<v::ShortFrequentTask, read_short_frequent_task>(),
    reader<v::MeetingOverload, read_meeting_overload>(),
    reader<v::WordDocRevisit, read_word_doc_revisit>(),
    reader<v::PowerpointSlideRework, read_powerpoint_slide_rework>(),
    reader<v::SapTcodeLoop, read_sap_tcode_loop>(),
    reader<v::AccountingModuleThrash, read_accounting_module_thrash>(),
    reader<v::ExcelSheetRework, read_excel_sheet_rework>(),
}};

constexpr bool readers_follow_types() {
  if (kReaders.size() != v::PATTERN_TYPES.size()) return false;
  for (size_t i = 0; i < kReaders.size(); ++i)
    if (kReaders[i].type != v::PATTERN_TYPES[i]) return false;
  return true;
}
static_assert(readers_follow_types(), "one reader per pattern type, in the types' order");

}  // namespace

std::optional<Member> read_member(const PatternFact& fact, const EngineInputs& in) {
  const auto* r = std::find_if(kReaders.begin(), kReaders.end(),
                               [&](const TypeReader& x) { return x.type == fact.type; });
  if (r == kReaders.end()) return std::nullopt;
  auto m = r->read(fact.detail, in);
  if (!m || m->per_day < 0) return std::nullopt;
  m->type = fact.type;
  m->role = *vocabulary::role_of(fact.type);
  m->fact = fact;
  return m;
}

namespace {

std::optional<double> measured_seconds(const PriceRow& rule, const Member& m, const Measures& ms,
                                       int anchor_hour) {
  auto mean_of = [](const auto& map, const auto& key) -> std::optional<double> {
    const auto it = map.find(key);
    return it == map.end() ? std::nullopt : it->second.mean();
  };
  switch (rule.measure) {
    case Measure::kTransfer: {
      // Copies of one object's work are priced from that object's copies alone.
      const auto by_object = ms.transfer_objects.find({m.from, m.to});
      if (!m.object.empty() && by_object != ms.transfer_objects.end()) {
        const auto it = by_object->second.find(m.object);
        if (it != by_object->second.end()) return it->second.span.mean();
      }
      return mean_of(ms.transfer, std::pair{m.from, m.to});
    }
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

Estimate estimate_of(const Pricing& pricing, std::string_view type,
                     const std::vector<const Member*>& members, const Measures& measures,
                     int audit_days, int anchor_hour, std::optional<double> minutes_per_day) {
  const PriceRow& rule = pricing.row(type);
  Estimate e;
  e.unit = rule.unit;
  e.share = rule.share;
  e.minutes_each = rule.minutes_each;
  // Days seen out of the days recorded; a row that does not say counts as every day. Each
  // member counts on the days it happens, so that work done on Fridays is priced on Fridays.
  auto seen_of = [&](double days) {
    return audit_days > 0 && days > 0 ? std::min(1.0, days / audit_days) : 1.0;
  };
  double days = 0.0;
  for (const Member* m : members) days = std::max(days, m->days);
  e.weekly =
      audit_days >= pricing.saving.days_per_week && seen_of(days) <= pricing.saving.weekly_share;
  if (minutes_per_day) {
    e.per_day = *minutes_per_day;
    return e;
  }
  e.per_day = 0.0;
  for (const Member* m : members) e.per_day += m->per_day * seen_of(m->days);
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
    e.basis = "measured, " + rule.measured_as;
  }
  return e;
}

}  // namespace korvel::recommend
