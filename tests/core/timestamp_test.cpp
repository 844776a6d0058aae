#include "core/timestamp.h"

#include <gtest/gtest.h>

namespace korvel::core {
namespace {

TEST(FormatTimestamp, DropsTheFractionAtAnExactSecond) {
  EXPECT_EQ(format_timestamp({2025, 3, 3, 9, 5, 7, 0}), "2025-03-03T09:05:07");
  EXPECT_EQ(format_timestamp({2025, 3, 3, 9, 5, 7, 120}), "2025-03-03T09:05:07.000120");
  EXPECT_EQ(format_utc_timestamp({2025, 3, 3, 9, 5, 7, 500000}),
            "2025-03-03T09:05:07.500000+00:00");
  EXPECT_EQ(format_utc_z({2025, 3, 3, 9, 5, 7, 999999}), "2025-03-03T09:05:07Z");
  EXPECT_EQ(format_date_time({2025, 12, 31, 23, 59, 1, 5}), "2025-12-31 23:59:01");
}

TEST(FormatTimestamp, ExactSecondStillSortsBetweenNeighbours) {
  const std::string before = format_timestamp({2025, 3, 3, 9, 5, 6, 999999});
  const std::string exact = format_timestamp({2025, 3, 3, 9, 5, 7, 0});
  const std::string after = format_timestamp({2025, 3, 3, 9, 5, 7, 1});
  EXPECT_LT(before, exact);
  EXPECT_LT(exact, after);
}

TEST(ParseTimestamp, AcceptsEveryFormTheProductWrites) {
  struct Case {
    const char* text;
    CivilTime time;
    std::optional<int> offset;
  } cases[] = {
      {"2025-03-03T09:05:07", {2025, 3, 3, 9, 5, 7, 0}, std::nullopt},
      {"2025-03-03T09:05:07.000120", {2025, 3, 3, 9, 5, 7, 120}, std::nullopt},
      {"2025-03-03 09:05:07.5", {2025, 3, 3, 9, 5, 7, 500000}, std::nullopt},
      {"2025-03-03T09:05:07.123+00:00", {2025, 3, 3, 9, 5, 7, 123000}, 0},
      {"2025-03-03T09:05:07Z", {2025, 3, 3, 9, 5, 7, 0}, 0},
      {"2025-03-03T09:05:07-05:30", {2025, 3, 3, 9, 5, 7, 0}, -(5 * 3600 + 30 * 60)},
      {"2024-02-29", {2024, 2, 29, 0, 0, 0, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto p = parse_timestamp(c.text);
    ASSERT_TRUE(p.has_value()) << c.text;
    EXPECT_EQ(p->time, c.time) << c.text;
    EXPECT_EQ(p->utc_offset_seconds, c.offset) << c.text;
  }
}

TEST(ParseTimestamp, RejectsMalformedText) {
  for (const char* bad : {"", "2025-3-03", "2025-02-30T00:00:00", "2025-03-03T25:00:00",
                          "2025-03-03X09:00", "2025-03-03T09:05:07.", "2025-03-03T09:05:07+0100",
                          "garbage", "2025-03-03T09:05:07Zjunk"}) {
    EXPECT_FALSE(parse_timestamp(bad).has_value()) << bad;
  }
}

TEST(TimestampSeconds, DifferencesIgnoreZoneAndSpanMidnight) {
  auto a = timestamp_seconds("2025-03-03T23:50:00");
  auto b = timestamp_seconds("2025-03-04T00:10:00.250000");
  ASSERT_TRUE(a && b);
  EXPECT_DOUBLE_EQ(*b - *a, 1200.25);
}

}  // namespace
}  // namespace korvel::core
