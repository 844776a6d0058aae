// The stored detail of a pattern type, written and read through one field list.
#include "vocabulary/pattern_details.h"

#include <gtest/gtest.h>

namespace korvel::vocabulary {
namespace {

TEST(PatternDetails, WrittenInStoredOrderAndReadBack) {
  CopyPasteFlow d;
  d.from_app = "Microsoft Excel";
  d.to_app = "Microsoft Outlook";
  d.occurrences = 12;
  d.days_active = 2;
  d.avg_times_per_day = 6.0;
  d.peak_hour = 9;
  d.peak_hour_label = "09:00\u201310:00";
  d.avg_gap_seconds = 4.5;
  const std::string text = core::dumps(to_json(d));
  EXPECT_EQ(text,
            R"({"from_app": "Microsoft Excel", "to_app": "Microsoft Outlook", "occurrences": 12, )"
            R"("days_active": 2, "avg_times_per_day": 6.0, "peak_hour": 9, )"
            R"("peak_hour_label": "09:00\u201310:00", "avg_gap_seconds": 4.5})");
  const auto back = read_detail<CopyPasteFlow>(*core::parse_json(text));
  ASSERT_TRUE(back);
  EXPECT_EQ(core::dumps(to_json(*back)), text);

  DailySequence s;
  s.sequence = {"A", "B", "C"};
  s.days_observed = 3;
  EXPECT_EQ(core::dumps(to_json(s)), R"({"sequence": ["A", "B", "C"], "days_observed": 3})");
}

TEST(PatternDetails, ARequiredFieldMissingOrOfTheWrongKindMakesTheRowUnusable) {
  struct Case {
    const char* detail;
    bool usable;
  };
  const Case cases[] = {
      {R"({"tcode": "VA01", "avg_runs_per_day": 7.5})", true},
      {R"({"tcode": "VA01", "avg_runs_per_day": 7})", true},
      {R"({"tcode": "VA01", "avg_runs_per_day": "many"})", false},
      {R"({"tcode": "VA01", "avg_runs_per_day": true})", false},
      {R"({"tcode": "", "avg_runs_per_day": 7.5})", false},
      {R"({"t_code": "VA01", "avg_runs_per_day": 7.5})", false},
      {R"(["VA01"])", false},
      // An optional field of the wrong kind keeps its default.
      {R"({"tcode": "VA01", "avg_runs_per_day": 7.5, "days_observed": "x"})", true},
  };
  for (const Case& c : cases) {
    const auto d = read_detail<SapTcodeLoop>(*core::parse_json(c.detail));
    EXPECT_EQ(d.has_value(), c.usable) << c.detail;
    if (d) {
      EXPECT_EQ(d->days_observed, 0) << c.detail;
    }
  }
  EXPECT_FALSE(read_detail<DailySequence>(
      *core::parse_json(R"({"sequence": ["A", 2, "C"], "days_observed": 3})")));
  const auto habit = read_detail<TimeOfDayHabit>(
      *core::parse_json(R"({"app_name": "SAP", "hour_label": "x", "avg_total_min": 20.0})"));
  ASSERT_TRUE(habit);
  EXPECT_EQ(habit->hour, -1);  // absent: no hour
}

TEST(PatternDetails, RolesAndBadgesComeWithTheType) {
  EXPECT_EQ(role_of(SAP_TCODE_LOOP), Role::kObject);
  EXPECT_EQ(role_of(COPY_PASTE_FLOW), Role::kCopies);
  EXPECT_FALSE(role_of("excel_rapid_clicks"));
  EXPECT_EQ(pattern_type_rank(EXCEL_SHEET_REWORK), 10u);
  EXPECT_EQ(pattern_type_rank("unknown_kind"), PATTERN_TYPES.size());
}

}  // namespace
}  // namespace korvel::vocabulary
