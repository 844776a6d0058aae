// The deterministic recommendation rules: stored pattern facts in, one recommendation per
// automation candidate out (texts, tool, saving with its arithmetic, complexity, score and
// the three JSON lists), similar patterns about the same applications merged, and in the
// deep-dive weeks the client's answers folded in. Pure; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json_text.h"
#include "recommend/tool_table.h"

namespace korvel::recommend {

// A recommendation below this saving is not worth raising.
inline constexpr double MIN_SAVING_MINUTES = 1.0;
// How complexity weighs on the priority score.
inline constexpr double LOW_FACTOR = 1.0;
inline constexpr double MEDIUM_FACTOR = 0.7;
inline constexpr double HIGH_FACTOR = 0.4;

struct PatternFact {
  std::string type;
  std::string description;
  double confidence = 0.0;
  core::Json detail;  // null when the row has none
};

struct ClientProfile {
  std::string industry;
  std::string staff_role;
  std::string company_size;
  std::string tools_used;
};

struct EngineInputs {
  std::vector<PatternFact> patterns;
  // Distinct dates with rows, from the deep-dive tables: per (presentation, slide) of
  // slide_dwell and per (workbook as the engine shows it, sheet) of sheet_enter.
  std::map<std::pair<std::string, std::int64_t>, int> slide_days;
  std::map<std::pair<std::string, std::string>, int> sheet_days;
  // Distinct dates in the base activity log (0 when there is none).
  int audit_days = 0;
  ClientProfile profile;
};

enum class QuestionRole { kTimesPerDay, kMinutesEach, kMinutesPerDay, kRepetitive, kOpen };

struct Question {
  std::string text;
  QuestionRole role;
};

struct Answer {
  std::string question;
  std::string answer;
};

// saving = per_day × minutes_each (when given) × share.
struct Estimate {
  double per_day = 0.0;
  std::string unit;  // "transfers/day", or "min/day ..." when minutes_each is absent
  std::optional<double> minutes_each;
  double share = 0.0;
};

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
  bool dropped = false;  // the client's answers say it is not worth raising

  // Title, prose, arithmetic and week-2 note as one text.
  std::string recommendation_text() const;
};

struct EngineResult {
  // Raised recommendations, highest priority first (key breaks ties).
  std::vector<Recommendation> raised;
  // Dropped by the client's answers, in key order.
  std::vector<Recommendation> dropped;
  // Below MIN_SAVING_MINUTES.
  std::vector<Recommendation> too_small;
  // Pattern rows whose type or facts the rules cannot use.
  int skipped_patterns = 0;
};

// `answers` by recommendation key; folded in only when `fold_answers` (deep-dive mode).
EngineResult build_recommendations(const EngineInputs& inputs, const ToolTable& tools,
                                   const std::map<std::string, std::vector<Answer>>& answers,
                                   bool fold_answers);

// A file or window-free name as it may stand in a title: no extension, no full stops and no
// separators that would cut the title short.
std::string name_for_title(std::string_view name);
// The first number in an answer, in minutes when the role is about minutes (hours and
// seconds converted); nullopt when there is none.
std::optional<double> number_in_answer(std::string_view answer, QuestionRole role);
// True when an answer to "is it repetitive?" says no.
bool says_not_repetitive(std::string_view answer);

}  // namespace korvel::recommend
