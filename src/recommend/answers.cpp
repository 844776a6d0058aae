#include "recommend/answers.h"

#include <algorithm>
#include <cctype>

#include "core/json_text.h"
#include "core/rounding.h"
#include "core/utf8.h"

namespace korvel::recommend {
namespace {

std::string r1(double v) { return core::format_real(core::round_half_even(v, 1)); }

}  // namespace

FoldedAnswers fold_answers(const std::vector<Question>& questions, const Estimate& estimate,
                           const std::vector<Answer>& answers) {
  FoldedAnswers out{estimate, false, ""};
  Estimate& e = out.estimate;
  std::vector<std::string> changes;
  bool confirmed = false;
  for (const Question& question : questions) {
    for (const Answer& a : answers) {
      if (a.question != question.text || core::trim(a.answer).empty()) continue;
      switch (question.role) {
        case QuestionRole::kRepetitive:
          if (says_not_repetitive(a.answer))
            out.dropped = true;
          else
            confirmed = true;
          break;
        case QuestionRole::kTimesPerDay:
        case QuestionRole::kMinutesPerDay:
          if (auto n = number_in_answer(a.answer, question.role); n && r1(*n) != r1(e.per_day)) {
            changes.push_back(r1(*n) + " " + e.unit + " (was " + r1(e.per_day) + ")");
            e.per_day = *n;
            e.weekly = false;  // the client's answer is a daily figure
          }
          break;
        case QuestionRole::kMinutesEach:
          if (auto n = number_in_answer(a.answer, question.role);
              n && e.minutes_each && r1(*n) != r1(*e.minutes_each)) {
            changes.push_back(r1(*n) + " min each (was " +
                              core::format_real(core::round_half_even(*e.minutes_each, 2)) + ")");
            e.minutes_each = *n;
            e.basis = "the client's answer";
          }
          break;
        case QuestionRole::kOpen:
          break;
      }
    }
  }
  if (!changes.empty()) {
    std::string joined;
    for (const auto& c : changes) joined += (joined.empty() ? "" : ", ") + c;
    out.note = "Week 2: the client's answers replaced the estimates: " + joined + ".";
  } else if (confirmed) {
    out.note = "Week 2: the client confirmed that the task is repetitive.";
  }
  return out;
}

std::optional<double> number_in_answer(std::string_view answer, QuestionRole role) {
  size_t i = 0;
  while (i < answer.size() && !std::isdigit(static_cast<unsigned char>(answer[i]))) ++i;
  if (i == answer.size()) return std::nullopt;
  size_t j = i;
  while (j < answer.size() && std::isdigit(static_cast<unsigned char>(answer[j]))) ++j;
  if (j + 1 < answer.size() && (answer[j] == '.' || answer[j] == ',') &&
      std::isdigit(static_cast<unsigned char>(answer[j + 1]))) {
    ++j;
    while (j < answer.size() && std::isdigit(static_cast<unsigned char>(answer[j]))) ++j;
  }
  std::string digits(answer.substr(i, j - i));
  std::replace(digits.begin(), digits.end(), ',', '.');
  double value = std::stod(digits);
  if (role == QuestionRole::kMinutesEach || role == QuestionRole::kMinutesPerDay) {
    size_t k = j;
    while (k < answer.size() && answer[k] == ' ') ++k;
    const std::string unit = core::to_lower(answer.substr(k, 4));
    if (unit.starts_with("h"))
      value *= 60;
    else if (unit.starts_with("sec") || unit == "s" || unit.starts_with("s ") ||
             unit.starts_with("s,") || unit.starts_with("s."))
      value /= 60;
  }
  return value;
}

bool says_not_repetitive(std::string_view answer) {
  const std::string a = core::to_lower(core::trim(answer));
  static const char* kPhrases[] = {"not repetitive",
                                   "not a repetitive",
                                   "isn't repetitive",
                                   "not really repetitive",
                                   "one-off",
                                   "one off",
                                   "not recurring",
                                   "no longer",
                                   "ad hoc",
                                   "ad-hoc",
                                   "never the same",
                                   "different every time",
                                   "different each time"};
  for (const char* p : kPhrases)
    if (a.find(p) != std::string::npos) return true;
  // A plain "no" to the yes/no question.
  return a == "no" || a.starts_with("no,") || a.starts_with("no.") || a.starts_with("no ") ||
         a.starts_with("no;") || a.starts_with("no!") || a.starts_with("no -");
}

}  // namespace korvel::recommend
