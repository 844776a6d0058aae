#include "recommend/answers.h"

#include <gtest/gtest.h>

namespace korvel::recommend {
namespace {

TEST(RecommendAnswers, NumbersAndRefusalsInAnswers) {
  using R = QuestionRole;
  EXPECT_EQ(number_in_answer("About 12 times a day", R::kTimesPerDay), 12.0);
  EXPECT_EQ(number_in_answer("2,5 perhaps", R::kTimesPerDay), 2.5);
  EXPECT_EQ(number_in_answer("1.5 hours", R::kMinutesEach), 90.0);
  EXPECT_EQ(number_in_answer("30 s", R::kMinutesEach), 0.5);
  EXPECT_EQ(number_in_answer("45 seconds", R::kMinutesEach), 0.75);
  EXPECT_EQ(number_in_answer("4 hours", R::kTimesPerDay), 4.0);
  EXPECT_EQ(number_in_answer("a few", R::kTimesPerDay), std::nullopt);
  for (const char* no : {"No", "no, it changes", "It is a one-off job", "Not repetitive at all",
                         "Ad hoc only", "different every time"})
    EXPECT_TRUE(says_not_repetitive(no)) << no;
  for (const char* yes : {"Yes", "Yes, every morning", "Nothing changes", "noon batch, always"})
    EXPECT_FALSE(says_not_repetitive(yes)) << yes;
}

}  // namespace
}  // namespace korvel::recommend
