#include "dashboard/text_format.h"

#include <gtest/gtest.h>

#include <limits>

namespace korvel::dashboard {
namespace {

TEST(TextFormat, GroupsThousandsWithCommas) {
  struct Case {
    std::int64_t value;
    const char* text;
  } cases[] = {{0, "0"},
               {999, "999"},
               {1000, "1,000"},
               {12480, "12,480"},
               {100000, "100,000"},
               {1234567, "1,234,567"},
               {-1234, "-1,234"},
               {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"}};
  for (const auto& c : cases) EXPECT_EQ(group_thousands(c.value), c.text);
}

TEST(TextFormat, DateRangeWithoutLeadingZerosOrDash) {
  struct Case {
    std::optional<std::string> first, last;
    const char* text;
  } cases[] = {
      {"2026-03-05", "2026-03-07", "5 Mar 2026 – 7 Mar 2026"},
      {"2025-12-31", "2026-01-10", "31 Dec 2025 – 10 Jan 2026"},
      {std::nullopt, std::nullopt, "—"},
      {"2026-03-05", std::nullopt, "—"},
      {"2026-02-30", "2026-03-07", "—"},
      {"2026-03-05", "2026-3-7", "—"},
  };
  for (const auto& c : cases) EXPECT_EQ(date_range(c.first, c.last), c.text);
}

TEST(TextFormat, GeneratedStampKeepsLeadingZeros) {
  EXPECT_EQ(generated_stamp({2026, 3, 5, 14, 7, 59, 999999}), "05 Mar 2026, 14:07");
  EXPECT_EQ(generated_stamp({2025, 12, 31, 0, 0, 0, 0}), "31 Dec 2025, 00:00");
}

}  // namespace
}  // namespace korvel::dashboard
