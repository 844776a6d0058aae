// The deep-dive weeks' answers: the discovery questions a recommendation asks, what each
// question's answer means for its estimate, and how the answers are folded in (numbers
// replace the estimates, a "not repetitive" drops the recommendation). Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::recommend {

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
  double per_day = 0.0;  // per working day
  std::string unit;      // "transfers/day", or "min/day ..." when minutes_each is absent
  std::optional<double> minutes_each;
  double share = 0.0;
  bool weekly = false;  // seen on few of the days recorded: shown per week
  std::string basis;    // where minutes_each comes from, as the text says it; empty: the default
};

// What the client's answers to `questions` change.
struct FoldedAnswers {
  Estimate estimate;
  bool dropped = false;  // an answer says the work is not repetitive
  std::string note;      // the "Week 2: ..." sentence; empty when nothing changed
};

FoldedAnswers fold_answers(const std::vector<Question>& questions, const Estimate& estimate,
                           const std::vector<Answer>& answers);

// The first number in an answer, in minutes when the role is about minutes (hours and
// seconds converted); nullopt when there is none.
std::optional<double> number_in_answer(std::string_view answer, QuestionRole role);
// True when an answer to "is it repetitive?" says no.
bool says_not_repetitive(std::string_view answer);

}  // namespace korvel::recommend
