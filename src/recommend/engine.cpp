#include "recommend/engine.h"

#include <algorithm>
#include <set>

#include "core/rounding.h"
#include "patterns/pattern_types.h"
#include "recommend/pattern_type_table.h"
#include "sync/title.h"

namespace korvel::recommend {
namespace {

std::string r1(double v) { return core::format_real(core::round_half_even(v, 1)); }

// The members of one candidate: those of its primary type (the first in detector order)
// make the estimate, the others back it up.
struct Group {
  std::string primary_type;
  std::vector<const Member*> primary;
  std::vector<const Member*> support;
  double per_day = 0.0;
  double support_per_day = 0.0;
};

Group group_of(const std::vector<Member>& members) {
  Group g;
  g.primary_type = members.front().type;
  for (const Member& m : members)
    if (patterns::pattern_type_rank(m.type) < patterns::pattern_type_rank(g.primary_type))
      g.primary_type = m.type;
  for (const Member& m : members) {
    (m.type == g.primary_type ? g.primary : g.support).push_back(&m);
    (m.type == g.primary_type ? g.per_day : g.support_per_day) += m.per_day;
  }
  return g;
}

TextFields fields_of(const Group& g) {
  const Member& first = *g.primary.front();
  TextFields f;
  // Members of one key agree on their object; a pair's apps come sorted.
  if (first.key.starts_with("pair|")) {
    f.a = name_for_title(first.apps[0]);
    f.b = name_for_title(first.apps[1]);
  }
  f.object = first.object;
  f.shown = name_for_title(f.object);
  f.per_day = r1(g.per_day);
  f.days = first.part;
  for (const Member* m : g.primary) {
    if (!f.parts.empty()) f.parts += ", ";
    f.parts += m->part + " " + r1(m->per_day);
    if (!m->from.empty()) {
      if (!f.flows.empty()) f.flows += " and ";
      f.flows += "from " + m->from + " to " + m->to + " about " + r1(m->per_day) + " times a day";
    }
  }
  f.support_per_day = r1(g.support_per_day);
  return f;
}

double level_factor(const std::string& level) {
  if (level == "Low") return LOW_FACTOR;
  if (level == "High") return HIGH_FACTOR;
  return MEDIUM_FACTOR;
}

std::string percent(double share) {
  return std::to_string(static_cast<long long>(core::round_to_int(share * 100))) + "%";
}

std::string arithmetic_of(const Estimate& e, double saving) {
  std::string s = "Estimated saving: " + r1(e.per_day) + " " + e.unit;
  if (e.minutes_each)
    s += " × " + core::format_real(core::round_half_even(*e.minutes_each, 2)) + " min each";
  return s + " × " + percent(e.share) + " automatable ≈ " + r1(saving) + " min/day.";
}

double saving_of(const Estimate& e) {
  return core::round_half_even(e.per_day * e.minutes_each.value_or(1.0) * e.share, 1);
}

Recommendation build_one(const std::string& key, const std::vector<Member>& members,
                         const EngineInputs& in, const ToolTable& tools) {
  const Group g = group_of(members);
  const PatternTypeRule& rule = *rule_for(g.primary_type);
  const RuleTexts& texts = texts_for(g.primary_type);
  TextFields f = fields_of(g);
  if (!g.support.empty() && !texts.support.empty()) f.support = fill(texts.support, f);

  Recommendation rec;
  rec.key = key;
  rec.pattern_type = g.primary_type;
  std::vector<std::string> apps;
  for (const Member& m : members) {
    for (const auto& a : m.apps)
      if (std::find(apps.begin(), apps.end(), a) == apps.end()) apps.push_back(a);
    rec.apps.insert(m.apps.begin(), m.apps.end());
    if (m.type == patterns::WORD_DOC_REVISIT || m.type == patterns::POWERPOINT_SLIDE_REWORK ||
        m.type == patterns::SAP_TCODE_LOOP || m.type == patterns::EXCEL_SHEET_REWORK)
      rec.objects.insert(m.object);
    rec.confidence = std::max(rec.confidence, m.fact.confidence);
    rec.sources.push_back(m.fact);
  }
  rec.estimate = {g.per_day, std::string(rule.unit), rule.minutes_each, rule.share};
  rec.title = fill(texts.title, f);
  rec.pattern_description = fill(texts.description, f);
  rec.prose = fill(texts.prose, f);
  for (const QuestionText& q : texts.questions) {
    rec.questions.push_back({fill(q.text, f), q.role});
    rec.confirmation_questions.push_back(rec.questions.back().text);
  }
  for (auto p : texts.processes) rec.likely_processes.push_back(fill(p, f));
  for (auto s : texts.scenarios) rec.automation_scenarios.push_back(fill(s, f));

  const ToolEntry& tool = tools.pick(g.primary_type, apps, in.profile.tools_used);
  rec.tool_suggestion = tool.tool;
  rec.level = tool.level;
  rec.complexity = tool.why.empty() ? tool.level : tool.level + " — " + tool.why;
  return rec;
}

void score(Recommendation& rec) {
  rec.saving = saving_of(rec.estimate);
  rec.arithmetic = arithmetic_of(rec.estimate, rec.saving);
  rec.time_saving_per_day = rec.saving == 0.0 ? "0" : r1(rec.saving) + " min";
  rec.priority_score =
      core::round_half_even(rec.saving * rec.confidence * level_factor(rec.level), 2);
}

}  // namespace

std::string Recommendation::recommendation_text() const {
  std::string s = title + ". " + prose + " " + arithmetic;
  if (!week2_note.empty()) s += " " + week2_note;
  return s;
}

EngineResult build_recommendations(const EngineInputs& in, const ToolTable& tools,
                                   const std::map<std::string, std::vector<Answer>>& answers,
                                   bool fold) {
  EngineResult result;
  std::map<std::string, std::vector<Member>> groups;
  for (const PatternFact& p : in.patterns) {
    auto m = read_member(p, in);
    if (!m) {
      ++result.skipped_patterns;
      continue;
    }
    groups[m->key].push_back(std::move(*m));
  }

  std::vector<Recommendation> built;
  for (const auto& [key, members] : groups) {
    Recommendation rec = build_one(key, members, in, tools);
    if (fold) {
      if (auto it = answers.find(key); it != answers.end()) {
        FoldedAnswers folded = fold_answers(rec.questions, rec.estimate, it->second);
        rec.estimate = folded.estimate;
        rec.dropped = folded.dropped;
        rec.week2_note = folded.note;
      }
    }
    score(rec);
    built.push_back(std::move(rec));
  }

  // The upload keeps recommendations apart by the title it derives from the description.
  std::set<std::string> titles;
  for (Recommendation& rec : built) {
    const std::string base = rec.pattern_description;
    for (int n = 2; !titles.insert(sync::derive_title(rec.pattern_description, "", 0)).second; ++n)
      rec.pattern_description = base + " #" + std::to_string(n);
  }

  for (Recommendation& rec : built) {
    if (rec.dropped)
      result.dropped.push_back(std::move(rec));
    else if (rec.saving < MIN_SAVING_MINUTES)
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
