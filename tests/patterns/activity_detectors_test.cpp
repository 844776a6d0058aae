#include "patterns/activity_detectors.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace korvel::patterns::testing {
namespace {

constexpr const char* kExcel = "Microsoft Excel";
constexpr const char* kChrome = "Google Chrome";
constexpr const char* kOutlook = "Microsoft Outlook";

// Focus events alternating between two applications, one a minute from `hour`:00.
std::vector<EventSpec> alternating(int day, int hour, int count, const char* a, const char* b) {
  std::vector<EventSpec> out;
  for (int i = 0; i < count; ++i) {
    out.push_back({at(day, hour, i), "app_focus", i % 2 == 0 ? a : b});
  }
  return out;
}

std::vector<EventSpec> operator+(std::vector<EventSpec> a, const std::vector<EventSpec>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class CopyPasteFlowTest : public EngineTest {};

TEST_F(CopyPasteFlowTest, SixExcelToChromeCopiesOverTwoDays) {
  // Copies at hours 9, 9, 9, 14, 14 and 10, gaps averaging 12.3 s, raw names as stored.
  const struct {
    int day, hour, minute;
    double gap;
  } copies[] = {{4, 9, 0, 10},  {4, 9, 10, 12},  {4, 9, 20, 14},
                {4, 14, 0, 11}, {4, 14, 10, 13}, {5, 10, 0, 13.8}};
  std::vector<EventSpec> rows;
  for (const auto& c : copies) {
    rows.push_back({at(c.day, c.hour, c.minute, 1), "app_focus", "EXCEL.EXE"});
    rows.push_back({at(c.day, c.hour, c.minute, 5), "clipboard_copy", "EXCEL.EXE"});
    rows.push_back({at(c.day, c.hour, c.minute, 5 + c.gap), "app_focus", "chrome"});
  }
  add_events(rows);
  const std::string console = run_engine();

  const auto found = patterns("copy_paste_flow");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].confidence, 0.74);
  EXPECT_EQ(found[0].description,
            "Data copied from Microsoft Excel to Google Chrome about 3.0x/day on average, peak "
            "activity 09:00–10:00 — possible manual data transfer that could be automated.");
  EXPECT_EQ(found[0].detail,
            R"({"from_app": "Microsoft Excel", "to_app": "Google Chrome", "occurrences": 6, )"
            R"("days_active": 2, "avg_times_per_day": 3.0, "peak_hour": 9, )"
            R"("peak_hour_label": "09:00\u201310:00", "avg_gap_seconds": 12.3})");
  EXPECT_NE(console.find("\nRunning Pattern 1: Cross-app copy-paste flows...\n"
                         "  ✓ Data copied from Microsoft Excel to Google Chrome about 3.0x/day on "
                         "average, peak activity... (confidence: 0.74)\n"),
            std::string::npos)
      << console;
}

TEST(CopyPasteFlow, FirstOtherApplicationDecides) {
  struct Case {
    const char* name;
    std::vector<EventSpec> after_copy;  // events following a copy in Excel at 09:00:00
    const char* expected;
  } cases[] = {
      {"noise window first cancels the flow",
       {{at(4, 9, 0, 3), "app_focus", "Windows Search"}, {at(4, 9, 0, 8), "app_focus", kChrome}},
       "  No cross-app copy-paste flows detected."},
      {"title changes in the same application are no flow",
       {{at(4, 9, 0, 3), "app_focus", kExcel}, {at(4, 9, 0, 30), "app_focus", kExcel}},
       "  No cross-app copy-paste flows detected."},
      {"a focus more than 60 s later is no flow",
       {{at(4, 9, 1, 0.000001), "app_focus", kChrome}},
       "  No cross-app copy-paste flows detected."},
      {"a focus exactly 60 s later is a flow, but one flow is below the threshold",
       {{at(4, 9, 1, 0), "app_focus", kChrome}},
       "  No repeated copy-paste flows found (threshold: 4+ occurrences)."},
  };
  for (const auto& c : cases) {
    std::vector<EventSpec> specs{{at(4, 9, 0, 0), "clipboard_copy", kExcel}};
    specs = specs + c.after_copy;
    const Outcome out = detect_copy_paste_flows(make_event_list(specs));
    EXPECT_EQ(out.note.value_or(""), c.expected) << c.name;
    EXPECT_TRUE(out.findings.empty()) << c.name;
  }
  EXPECT_EQ(detect_copy_paste_flows(make_event_list({{at(4, 9, 0), "app_focus", kExcel}})).note,
            "  No clipboard_copy events found — skipping.");
}

TEST(ContextSwitching, TwelveAndFourteenSwitchesOnTwoDays) {
  const auto list = make_event_list(alternating(4, 9, 13, kExcel, kChrome) +
                                    alternating(5, 14, 15, kChrome, kExcel));
  const Outcome out = detect_context_switching(list);
  ASSERT_EQ(out.findings.size(), 1u);
  const Finding& f = out.findings[0];
  EXPECT_EQ(f.confidence, 0.73);
  EXPECT_EQ(f.description,
            "High-frequency switching between Google Chrome and Microsoft Excel: average 13.0 "
            "switches/day over 2 day(s), peaking around 14:00–15:00. These apps may need better "
            "integration.");
  EXPECT_EQ(core::dumps(f.detail),
            R"({"app_a": "Google Chrome", "app_b": "Microsoft Excel", "days_observed": 2, )"
            R"("avg_switches_per_day": 13.0, "max_switches_in_a_day": 14, "peak_hour": 14, )"
            R"("peak_hour_label": "14:00\u201315:00"})");
}

TEST(ContextSwitching, BothDirectionsCountTogetherPerDay) {
  // Nine switches every day never reach the threshold.
  const Outcome nine = detect_context_switching(make_event_list(alternating(4, 9, 10, "A", "B") +
                                                                alternating(5, 9, 10, "A", "B") +
                                                                alternating(6, 9, 10, "A", "B")));
  EXPECT_EQ(nine.note, "  No app pairs with 10+ switches per day found.");

  // A→B six times and B→A four times in one day, with C in between.
  std::vector<EventSpec> day;
  const char* order[] = {"A", "B", "C", "A", "B", "C", "A", "B", "C", "A", "B", "C", "A", "B",
                         "C", "A", "B", "A", "D", "B", "A", "D", "B", "A", "D", "B", "A"};
  int minute = 0;
  for (const char* app : order) day.push_back({at(4, 10, minute++), "app_focus", app});
  const Outcome out = detect_context_switching(make_event_list(day));
  ASSERT_EQ(out.findings.size(), 1u);
  EXPECT_EQ(out.findings[0].detail["app_a"], "A");
  EXPECT_EQ(out.findings[0].detail["max_switches_in_a_day"], 10);
  EXPECT_EQ(out.findings[0].confidence, 0.6);
}

TEST(DailySequence, RoutineOnTwoDaysIsReportedOnce) {
  std::vector<EventSpec> rows;
  for (int day : {4, 5}) {
    rows.push_back({at(day, 8, 0), "app_focus", kOutlook});
    rows.push_back({at(day, 8, 5), "app_focus", kOutlook});  // collapsed into one
    rows.push_back({at(day, 8, 10), "app_focus", kExcel});
    rows.push_back({at(day, 8, 20), "app_focus", kChrome});
  }
  const Outcome out = detect_daily_sequences(make_event_list(rows));
  ASSERT_EQ(out.findings.size(), 1u);
  EXPECT_EQ(out.findings[0].confidence, 0.65);
  EXPECT_EQ(out.findings[0].description,
            "Daily app sequence detected: Microsoft Outlook → Microsoft Excel → Google Chrome. "
            "This sequence appeared on 2 day(s) — may indicate a repeatable routine that could be "
            "automated.");
  EXPECT_EQ(core::dumps(out.findings[0].detail),
            R"({"sequence": ["Microsoft Outlook", "Microsoft Excel", "Google Chrome"], )"
            R"("days_observed": 2})");
}

TEST(DailySequence, OneDayRepeatsAndBackAndForthAreNotRoutines) {
  std::vector<EventSpec> one_day;
  for (int i = 0; i < 9; ++i) {
    const char* apps[] = {kOutlook, kExcel, kChrome};
    one_day.push_back({at(4, 9, i), "app_focus", apps[i % 3]});
  }
  EXPECT_EQ(detect_daily_sequences(make_event_list(one_day)).note,
            "  No sequences found appearing on 2+ days.");

  const Outcome back_and_forth = detect_daily_sequences(make_event_list(
      alternating(4, 9, 3, kExcel, kChrome) + alternating(5, 9, 3, kExcel, kChrome)));
  EXPECT_FALSE(back_and_forth.note.has_value());
  EXPECT_TRUE(back_and_forth.findings.empty());
}

TEST(TimeOfDayHabit, SegmentBelongsToTheHourItStartsIn) {
  // Excel from 09:50 to 10:20 on two days; Chrome's last segment of day 1 runs to the next
  // morning and is capped at 1800 s, the very last segment counts 0.
  std::vector<EventSpec> rows;
  for (int day : {4, 5}) {
    rows.push_back({at(day, 9, 50), "app_focus", kExcel});
    rows.push_back({at(day, 10, 20), "app_focus", kChrome});
  }
  const Outcome out = detect_time_of_day_habits(make_event_list(rows));
  ASSERT_EQ(out.findings.size(), 2u);
  EXPECT_EQ(out.findings[0].description,
            "Google Chrome is consistently used between 10:00–11:00 on 2 day(s) — average 15.0 "
            "min/day in this window (typical session: 15.0 min). May indicate a scheduled manual "
            "task.");
  EXPECT_EQ(out.findings[1].confidence, 0.6);
  EXPECT_EQ(core::dumps(out.findings[1].detail),
            R"({"app_name": "Microsoft Excel", "hour": 9, "hour_label": "09:00\u201310:00", )"
            R"("days_observed": 2, "avg_total_min": 30.0, "avg_session_min": 30.0})");
}

TEST(TimeOfDayHabit, NoiseOnlyAndSingleDays) {
  EXPECT_EQ(
      detect_time_of_day_habits(make_event_list({{at(4, 9, 0), "app_focus", "Lock Screen"}})).note,
      "  No non-noise app_focus events found — skipping.");
  EXPECT_EQ(detect_time_of_day_habits(make_event_list(alternating(4, 9, 5, kExcel, kChrome))).note,
            "  No time-of-day habits found across 2+ days.");
}

TEST(ShortFrequentTask, TwoHourGapIsCappedForHabitsAndLongForSessions) {
  std::vector<EventSpec> rows;
  for (int day : {4, 5}) {
    rows.push_back({at(day, 9, 0), "app_focus", kExcel});
    rows.push_back({at(day, 11, 0), "app_focus", kChrome});
  }
  const auto list = make_event_list(rows);
  const Outcome habits = detect_time_of_day_habits(list);
  ASSERT_FALSE(habits.findings.empty());
  EXPECT_EQ(habits.findings.back().detail["app_name"], kExcel);
  EXPECT_EQ(habits.findings.back().detail["avg_total_min"], 30.0);
  EXPECT_EQ(detect_short_frequent_tasks(list).note, "  No short sessions found.");
}

TEST(ShortFrequentTask, SessionsOfExactly120SecondsAreShort) {
  struct Case {
    double spacing;
    std::optional<double> confidence;
  } cases[] = {{120.0, 0.65}, {120.000001, std::nullopt}};
  for (const auto& c : cases) {
    std::vector<EventSpec> rows;
    for (int i = 0; i < 21; ++i) {
      const double t = i * c.spacing;
      rows.push_back({at(4, 9, static_cast<int>(t / 60), t - 60 * static_cast<int>(t / 60)),
                      "app_focus", i % 2 == 0 ? kExcel : kChrome});
    }
    const Outcome out = detect_short_frequent_tasks(make_event_list(rows));
    if (!c.confidence) {
      EXPECT_EQ(out.note, "  No short sessions found.") << c.spacing;
      continue;
    }
    ASSERT_EQ(out.findings.size(), 2u) << c.spacing;
    EXPECT_EQ(out.findings[1].confidence, *c.confidence);
    EXPECT_EQ(out.findings[1].description,
              "Microsoft Excel opened and closed in under 2 minutes an average of 10.0 times/day "
              "over 1 day(s) — suggests a repetitive short task that could be automated.");
    EXPECT_EQ(core::dumps(out.findings[1].detail),
              R"({"app_name": "Microsoft Excel", "days_observed": 1, )"
              R"("avg_short_sessions_per_day": 10.0, "max_short_sessions_in_a_day": 10})");
  }
}

TEST(ShortFrequentTask, TooFewEventsOrDays) {
  EXPECT_EQ(detect_short_frequent_tasks(make_event_list({{at(4, 9, 0), "app_focus", kExcel}})).note,
            "  Not enough events to calculate session durations.");
  EXPECT_EQ(
      detect_short_frequent_tasks(make_event_list(alternating(4, 9, 10, kExcel, kChrome))).note,
      "  No apps with 10+ short sessions per day found.");
}

}  // namespace
}  // namespace korvel::patterns::testing
