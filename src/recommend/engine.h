// The recommendation engine: stored pattern facts in, one recommendation per automation
// candidate out. It groups the facts into candidates (pattern_type_table.h says how each
// type is read, pricing.h what prices it), takes the texts from rule_texts.h, folds the client's
// answers in during the deep-dive weeks (answers.h) and scores and orders the result. Pure; any
// thread.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/json_text.h"
#include "recommend/answers.h"
#include "recommend/engine_inputs.h"
#include "recommend/pricing.h"
#include "recommend/rule_texts.h"
#include "recommend/tool_table.h"

namespace korvel::recommend {

// The report and the upload carry this many recommendations, the highest first; the rest
// stay in the database for the consultant.
inline constexpr size_t TOP_RECOMMENDATIONS = 10;

struct Recommendation {
  std::string key;  // stable identity of the candidate, kept across runs
  std::string pattern_type;
  std::string pattern_description;
  std::string tool_suggestion;
  std::string time_saving_per_day;
  std::string complexity;
  std::string title;  // first sentence, without its full stop
  std::string prose;  // the part an AI draft may replace
  std::string arithmetic;
  std::string basis;  // where the minutes each come from: measured, answered or the default
  std::string week2_note;
  core::Json likely_processes = core::Json::array();
  core::Json confirmation_questions = core::Json::array();
  core::Json automation_scenarios = core::Json::array();
  double priority_score = 0.0;
  double saving = 0.0;
  double confidence = 0.0;
  std::string level;
  Estimate estimate;
  std::vector<Question> questions;
  std::vector<PatternFact> sources;
  // What the evidence is about: applications (display names) and objects (T-codes,
  // workbooks, decks, documents).
  std::set<std::string> apps;
  std::set<std::string> objects;
  bool dropped = false;  // the client's answers say it is not worth raising

  // Title, prose, arithmetic and week-2 note as one text.
  std::string recommendation_text() const;
};

struct EngineResult {
  // Raised recommendations, highest priority first (key breaks ties).
  std::vector<Recommendation> raised;
  // Dropped by the client's answers, in key order.
  std::vector<Recommendation> dropped;
  // Below the pricing file's smallest saving.
  std::vector<Recommendation> too_small;
  // Findings that are noise on their own and joined no routine (what, and why).
  std::vector<std::string> noise;
  // Pattern rows whose type or facts the rules cannot use.
  int skipped_patterns = 0;
};

// Priced from `pricing`; `answers` by recommendation key, folded in only when `fold_answers`
// (deep-dive mode).
EngineResult build_recommendations(const EngineInputs& inputs, const ToolTable& tools,
                                   const Pricing& pricing,
                                   const std::map<std::string, std::vector<Answer>>& answers,
                                   bool fold_answers);

}  // namespace korvel::recommend
