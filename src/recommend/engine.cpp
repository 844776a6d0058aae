#include "recommend/engine.h"

#include <algorithm>
#include <set>

#include "core/rounding.h"
#include "recommend/pattern_type_table.h"
#include "recommend/routines.h"
#include "vocabulary/pattern_types.h"

namespace korvel::recommend {
namespace {

using vocabulary::Role;

std::string r1(double v) { return core::format_real(core::round_half_even(v, 1)); }

// One priced part of a routine: the units of one key and type (both directions of a copy
// flow, the sheets of one workbook, the concentrated hours of one application).
struct Part {
  std::string key;
  std::string type;
  Role role = Role::kObject;
  std::vector<const Unit*> units;
  std::vector<const Member*> members;
  bool priced = false;  // neither noise nor support
  Estimate estimate;
  double saving = 0.0;
};

std::string hour_text(int hour) {
  return hour < 0 ? ""
                  : " around " + std::string(hour < 10 ? "0" : "") + std::to_string(hour) + ":00";
}

TextFields fields_of(const Part& p) {
  const Member& first = *p.members.front();
  TextFields f;
  // Members of one key agree on their object; a pair's apps come sorted.
  if (first.key.starts_with("pair|")) {
    f.a = name_for_title(first.apps[0]);
    f.b = name_for_title(first.apps[1]);
    // Copies told apart by object are one recommendation each, named apart.
    if (first.role == Role::kCopies && !first.object.empty())
      f.b += " (" + name_for_title(first.object) + ")";
  }
  f.object = first.object;
  f.shown = name_for_title(f.object);
  f.days = first.part;
  double per_day = 0.0;
  for (const Member* m : p.members) per_day += m->per_day;
  f.per_day = r1(per_day);
  for (const Unit* u : p.units) {
    for (const Member* m : u->members) {
      if (!f.parts.empty()) f.parts += ", ";
      // A habit hour shows its concentrated minutes, the others what the row counts.
      f.parts += m->part + " " + r1(u->minutes_per_day.value_or(m->per_day));
      if (!m->from.empty()) {
        if (!f.flows.empty()) f.flows += " and ";
        f.flows += "from " + m->from + " to " + m->to + " about " + r1(m->per_day) + " times a day";
      }
    }
    if (u->hour >= 0 && p.role == Role::kSequence) f.hour = hour_text(u->hour);
  }
  return f;
}

double level_factor(const SavingRules& rules, const std::string& level) {
  const auto it = rules.complexity_factor.find(level);
  return it != rules.complexity_factor.end() ? it->second : rules.complexity_factor.at("Medium");
}

std::string percent(double share) {
  return std::to_string(static_cast<long long>(core::round_to_int(share * 100))) + "%";
}

// The factors as shown. The saving is the unrounded product, rounded once; each factor is
// shown with the fewest decimals (one for the count, two for the minutes, more when needed) at
// which the shown factors multiply out to the shown saving.
struct Shown {
  std::string count;    // per day, or per week for weekly work
  std::string minutes;  // each; empty when the count is already minutes
  double total;         // per day, or per week
  double per_day;
};

std::string fixed(double v, int decimals) {
  return core::format_real(core::round_half_even(v, decimals));
}

Shown shown_of(const Estimate& e, double days_per_week) {
  Shown s;
  const double count = e.weekly ? e.per_day * days_per_week : e.per_day;
  const double minutes = e.minutes_each.value_or(1.0);
  s.total = core::round_half_even(count * minutes * e.share, 1);
  s.per_day = e.weekly ? core::round_half_even(s.total / days_per_week, 1) : s.total;
  for (int extra = 0; extra <= 3; ++extra) {
    const double c = core::round_half_even(count, 1 + extra);
    const double m = e.minutes_each ? core::round_half_even(minutes, 2 + extra) : 1.0;
    s.count = fixed(count, 1 + extra);
    s.minutes = e.minutes_each ? fixed(minutes, 2 + extra) : "";
    if (core::round_half_even(c * m * e.share, 1) == s.total) break;
  }
  return s;
}

std::string unit_of(const Estimate& e) {
  std::string unit = e.unit;
  if (const auto at = unit.find("/day"); e.weekly && at != std::string::npos)
    unit.replace(at, 4, "/week");
  return unit;
}

std::string arithmetic_of(const Estimate& e, double days_per_week) {
  const Shown s = shown_of(e, days_per_week);
  std::string text = "Estimated saving: " + s.count + " " + unit_of(e);
  if (e.minutes_each) text += " × " + s.minutes + " min each";
  text += " × " + percent(e.share) + " automatable ≈ " + r1(s.total) +
          (e.weekly ? " min/week, " + r1(s.per_day) + " min/day over a " +
                          std::to_string(static_cast<int>(days_per_week)) + "-day week."
                    : " min/day.");
  return text;
}

std::string basis_of(const Estimate& e) {
  if (!e.minutes_each) return "";
  return "Minutes each: " +
         (e.basis.empty() ? std::string("the stated default, as nothing was measured") : e.basis) +
         ".";
}

std::vector<Part> parts_of(const std::vector<size_t>& routine, const std::vector<Unit>& units,
                           const EngineInputs& in, const Pricing& pricing) {
  std::vector<Part> parts;
  for (size_t i : routine) {
    const Unit& u = units[i];
    const bool priced = !u.noise && !u.support;
    auto it = std::find_if(parts.begin(), parts.end(), [&](const Part& p) {
      return p.key == u.key && p.type == u.type && p.priced == priced;
    });
    if (it == parts.end()) {
      Part part;
      part.key = u.key;
      part.type = u.type;
      part.role = u.role;
      part.priced = priced;
      it = parts.insert(parts.end(), std::move(part));
    }
    it->units.push_back(&u);
    it->members.insert(it->members.end(), u.members.begin(), u.members.end());
  }
  for (Part& p : parts) {
    int hour = -1;
    std::optional<double> minutes;
    for (const Unit* u : p.units) {
      if (p.role == Role::kSequence) hour = u->hour;
      if (u->minutes_per_day) minutes = minutes.value_or(0.0) + *u->minutes_per_day;
    }
    p.estimate = estimate_of(pricing, p.type, p.members, in.measures, in.audit_days, hour, minutes);
    p.saving = shown_of(p.estimate, pricing.saving.days_per_week).per_day;
  }
  return parts;
}

// The routine's recommendation: texts and price of its best part, the others as evidence.
std::optional<Recommendation> build_one(const std::vector<size_t>& routine,
                                        const std::vector<Unit>& units, const EngineInputs& in,
                                        const ToolTable& tools, const Pricing& pricing) {
  std::vector<Part> parts = parts_of(routine, units, in, pricing);
  const Part* primary = nullptr;
  for (const Part& p : parts) {
    if (!p.priced) continue;
    if (!primary || p.saving > primary->saving ||
        (p.saving == primary->saving &&
         vocabulary::pattern_type_rank(p.type) < vocabulary::pattern_type_rank(primary->type)))
      primary = &p;
  }
  if (!primary) return std::nullopt;
  const RuleTexts& texts = texts_for(primary->type);
  TextFields f = fields_of(*primary);
  // Switching between the same two applications backs a copy flow up.
  double support_per_day = 0.0;
  for (const Part& p : parts)
    if (&p != primary && p.key == primary->key && p.role == Role::kSwitching)
      for (const Member* m : p.members) support_per_day += m->per_day;
  if (support_per_day > 0 && !texts.support.empty()) {
    f.support_per_day = r1(support_per_day);
    f.support = fill(texts.support, f);
  }

  Recommendation rec;
  rec.key = primary->key;
  rec.pattern_type = primary->type;
  std::vector<std::string> apps;
  std::string evidence;
  for (const Part& p : parts) {
    // Another start of a fixed-hour routine is evidence, but its extra application is not
    // what the routine works in.
    const bool lead_in = !p.priced && p.role == Role::kSequence;
    for (const Member* m : p.members) {
      for (const auto& a : m->apps)
        if (!lead_in && std::find(apps.begin(), apps.end(), a) == apps.end()) apps.push_back(a);
      if ((m->role == Role::kObject || m->role == Role::kCopies) && !m->object.empty())
        rec.objects.insert(m->object);
      rec.confidence = std::max(rec.confidence, m->fact.confidence);
      rec.sources.push_back(m->fact);
    }
    if (&p == primary || (p.key == primary->key && p.role == Role::kSwitching)) continue;
    std::string item = fill(texts_for(p.type).evidence, fields_of(p));
    if (!p.priced && !p.units.front()->why.empty()) item += " (" + p.units.front()->why + ")";
    evidence += (evidence.empty() ? "" : "; ") + item;
  }
  rec.apps.insert(apps.begin(), apps.end());
  rec.estimate = primary->estimate;
  rec.title = fill(texts.title, f);
  rec.pattern_description = fill(texts.description, f);
  rec.prose = fill(texts.prose, f);
  if (!evidence.empty()) rec.prose += " The same work also shows as " + evidence + ".";
  for (const QuestionText& q : texts.questions) {
    rec.questions.push_back({fill(q.text, f), q.role});
    rec.confirmation_questions.push_back(rec.questions.back().text);
  }
  for (auto p : texts.processes) rec.likely_processes.push_back(fill(p, f));
  for (auto s : texts.scenarios) rec.automation_scenarios.push_back(fill(s, f));

  const ToolEntry& tool = tools.pick(primary->type, apps, in.profile.tools_used);
  rec.tool_suggestion = tool.tool;
  rec.level = tool.level;
  rec.complexity = tool.why.empty() ? tool.level : tool.level + " — " + tool.why;
  return rec;
}

void score(Recommendation& rec, const SavingRules& rules) {
  rec.saving = shown_of(rec.estimate, rules.days_per_week).per_day;
  rec.arithmetic = arithmetic_of(rec.estimate, rules.days_per_week);
  rec.basis = basis_of(rec.estimate);
  rec.time_saving_per_day = rec.saving == 0.0 ? "0" : r1(rec.saving) + " min";
  rec.priority_score =
      core::round_half_even(rec.saving * rec.confidence * level_factor(rules, rec.level), 2);
}

// What a routine with nothing to price was, for the console.
std::string noise_of(const std::vector<size_t>& routine, const std::vector<Unit>& units) {
  const Unit& u = units[routine.front()];
  TextFields f;
  f.object = u.object.empty() ? u.members.front()->object : u.object;
  return std::string(u.type) + " " + f.object + (u.why.empty() ? "" : ": " + u.why);
}

}  // namespace

std::string Recommendation::recommendation_text() const {
  std::string s = title + ". " + prose + " " + arithmetic;
  if (!basis.empty()) s += " " + basis;
  if (!week2_note.empty()) s += " " + week2_note;
  return s;
}

EngineResult build_recommendations(const EngineInputs& in, const ToolTable& tools,
                                   const Pricing& pricing,
                                   const std::map<std::string, std::vector<Answer>>& answers,
                                   bool fold) {
  EngineResult result;
  std::vector<Member> members;
  for (const PatternFact& p : in.patterns) {
    auto m = read_member(p, in);
    if (!m) {
      ++result.skipped_patterns;
      continue;
    }
    members.push_back(std::move(*m));
  }
  members = split_by_object(std::move(members), in.measures, pricing.joining);
  std::vector<Unit> units = units_of(members, in);
  const auto routines = join_routines(units, in.measures, in.audit_days, pricing.joining);

  std::vector<Recommendation> built;
  std::set<std::string> keys;
  for (const auto& routine : routines) {
    auto rec = build_one(routine, units, in, tools, pricing);
    if (!rec) {
      result.noise.push_back(noise_of(routine, units));
      continue;
    }
    // Two routines may be priced by parts of one key (one direction of a copy each).
    for (int n = 2; !keys.insert(rec->key).second; ++n)
      rec->key = rec->key.substr(0, rec->key.find('#')) + "#" + std::to_string(n);
    if (fold) {
      if (auto it = answers.find(rec->key); it != answers.end()) {
        FoldedAnswers folded = fold_answers(rec->questions, rec->estimate, it->second);
        rec->estimate = folded.estimate;
        rec->dropped = folded.dropped;
        rec->week2_note = folded.note;
      }
    }
    score(*rec, pricing.saving);
    built.push_back(std::move(*rec));
  }

  std::sort(built.begin(), built.end(),
            [](const Recommendation& x, const Recommendation& y) { return x.key < y.key; });

  for (Recommendation& rec : built) {
    if (rec.dropped)
      result.dropped.push_back(std::move(rec));
    else if (rec.saving < pricing.saving.min_saving_minutes)
      result.too_small.push_back(std::move(rec));
    else
      result.raised.push_back(std::move(rec));
  }
  std::stable_sort(result.raised.begin(), result.raised.end(),
                   [](const Recommendation& x, const Recommendation& y) {
                     if (x.priority_score != y.priority_score)
                       return x.priority_score > y.priority_score;
                     return x.key < y.key;
                   });
  return result;
}

}  // namespace korvel::recommend
