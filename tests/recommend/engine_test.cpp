#include "recommend/engine.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/json_text.h"
#include "sync/title.h"
#include "vocabulary/pattern_types.h"

namespace korvel::recommend {
namespace {

using core::Json;

const ToolTable& tools() {
  static const ToolTable table = load_tool_table(KORVEL_TOOL_TABLE);
  return table;
}

const Pricing& pricing() {
  static const Pricing shipped = load_pricing(KORVEL_PRICING);
  return shipped;
}

PatternFact fact(const std::string& type, double confidence, const std::string& detail) {
  return {type, "stored description of " + type, confidence, Json::parse(detail)};
}

EngineResult build(const EngineInputs& in,
                   const std::map<std::string, std::vector<Answer>>& answers = {},
                   bool fold = false) {
  return build_recommendations(in, tools(), pricing(), answers, fold);
}

struct TypeCase {
  PatternFact pattern;
  std::string saving;  // time_saving_per_day
  double score;
  std::string level;
  std::string title;
  std::string description;
  std::string tool;
  std::string arithmetic;
};

TEST(RecommendRules, EachPatternTypeGivesItsSavingScoreAndTexts) {
  const std::vector<TypeCase> cases = {
      {fact("copy_paste_flow", 0.74,
            R"({"from_app": "Microsoft Excel", "to_app": "Google Chrome", "occurrences": 12,
                "days_active": 4, "avg_times_per_day": 3.0, "peak_hour": 9,
                "peak_hour_label": "09:00\u201310:00", "avg_gap_seconds": 12.3})"),
       "2.4 min", 1.69, "Medium", "Stop re-keying data between Google Chrome and Microsoft Excel",
       "Data copied by hand between Google Chrome and Microsoft Excel",
       "The web application's import or API, fed by a scheduled export",
       "Estimated saving: 3.0 transfers/day × 1.0 min each × 80% automatable ≈ 2.4 min/day."},
      // 13 × 0.25 × 0.5 = 1.625 exactly: the tie rounds to the even 1.6.
      {fact("context_switching", 0.73,
            R"({"app_a": "Google Chrome", "app_b": "Microsoft Excel", "days_observed": 4,
                "avg_switches_per_day": 13.0, "max_switches_in_a_day": 14, "peak_hour": 9,
                "peak_hour_label": "09:00\u201310:00"})"),
       "1.6 min", 1.11, "Medium",
       "Cut the back-and-forth between Google Chrome and Microsoft Excel",
       "Frequent switching between Google Chrome and Microsoft Excel",
       "The web application's import or API, fed by a scheduled export",
       "Estimated saving: 13.0 switches/day × 0.25 min each × 50% automatable ≈ 1.6 min/day."},
      // Ran on 2 of the 4 recorded days: 0.5 runs a day.
      {fact("daily_sequence", 0.65,
            R"({"sequence": ["Microsoft Outlook", "Microsoft Excel", "Google Chrome"],
                "days_observed": 2})"),
       "1.5 min", 0.93, "Medium",
       "Script the routine Microsoft Outlook → Microsoft Excel → Google Chrome",
       "Daily routine Microsoft Outlook → Microsoft Excel → Google Chrome",
       "Scheduled workflow that runs the routine before the working day",
       "Estimated saving: 0.5 runs/day × 5.0 min each × 60% automatable ≈ 1.5 min/day."},
      {fact("time_of_day_habit", 0.6,
            R"({"app_name": "Microsoft Outlook", "hour": 9, "hour_label": "09:00\u201310:00",
                "days_observed": 4, "avg_total_min": 30.0, "avg_session_min": 4.5})"),
       // Only the minutes above the application's usual hour: 30 - 30 / 9 = 26.7.
       "8.0 min", 4.8, "Low", "Schedule the regular Microsoft Outlook work",
       "Microsoft Outlook used at the same hours every day",
       "Scheduled job or report that runs in this hour",
       "Estimated saving: 26.7 min/day at these hours × 30% automatable ≈ 8.0 min/day."},
      {fact("short_frequent_task", 0.67,
            R"({"app_name": "Microsoft Outlook", "days_observed": 4,
                "avg_short_sessions_per_day": 12.0, "max_short_sessions_in_a_day": 12})"),
       "7.2 min", 4.82, "Low", "Automate the short repeated tasks in Microsoft Outlook",
       "Short repeated tasks in Microsoft Outlook", "Outlook rules, Quick Steps and templates",
       "Estimated saving: 12.0 short tasks/day × 1.0 min each × 60% automatable ≈ 7.2 min/day."},
      // 7.5 × 0.75 = 5.625 exactly: the score's tie rounds to the even 5.62.
      {fact("meeting_overload", 0.75,
            R"({"avg_meetings_per_day": 5.0, "peak_meetings_in_a_day": 6, "days_observed": 4,
                "back_to_back_per_day": 1.3, "total_meetings": 15, "teams_meetings": 10,
                "zoom_meetings": 5})"),
       "7.5 min", 5.62, "Low", "Cut meeting load with focus blocks and templates",
       "Heavy meeting load", "Focus-time blocks, async updates and meeting-prep templates",
       "Estimated saving: 5.0 meetings/day × 5.0 min each × 30% automatable ≈ 7.5 min/day."},
      {fact("word_doc_revisit", 0.65,
            R"({"document_name": "Weekly Report.docx", "open_count": 10, "days_observed": 4,
                "opens_per_day": 2.5})"),
       "5.0 min", 3.09, "Medium", "Generate the document Weekly Report from a template",
       "Document Weekly Report reopened day after day",
       "Document generation from a template (mail merge or python-docx)",
       "Estimated saving: 2.5 opens/day × 4.0 min each × 50% automatable ≈ 5.0 min/day."},
      // 9 visits on the 3 days the slide was shown: 2.25 a day over the 4 days recorded.
      {fact("powerpoint_slide_rework", 0.9,
            R"({"presentation": "Q3 Review.pptx", "slide_number": 4, "visit_count": 9})"),
       "2.2 min", 1.88, "Medium", "Bind the slides of Q3 Review to their data",
       "Slides of Q3 Review reworked again and again",
       "Data-bound slide template (linked Excel ranges or python-pptx)",
       "Estimated saving: 2.2 slide visits/day × 2.0 min each × 50% automatable ≈ 2.2 min/day."},
      {fact("sap_tcode_loop", 0.7,
            R"({"tcode": "VA01", "avg_runs_per_day": 7.5, "peak_runs_in_a_day": 9,
                "days_observed": 4})"),
       "10.5 min", 6.62, "High", "Automate the SAP transaction VA01",
       "SAP transaction VA01 run in loops", "SHDB recording with batch input, or SAP GUI scripting",
       "Estimated saving: 7.5 runs/day × 2.0 min each × 70% automatable ≈ 10.5 min/day."},
      {fact("accounting_module_thrash", 0.65,
            R"({"app": "Quickbooks", "avg_switches_per_day": 20.0, "peak_switches_in_a_day": 22,
                "days_observed": 4})"),
       "2.5 min", 1.54, "Medium", "Bring the figures of QuickBooks into one view",
       "Module hopping in QuickBooks", "Consolidated reporting dashboard on the accounting API",
       "Estimated saving: 20.0 module switches/day × 0.25 min each × 50% automatable ≈ 2.5 "
       "min/day."},
      // 10 visits on the 2 days the sheet was entered: 2.5 a day over the 4 days recorded.
      {fact("excel_sheet_rework", 0.74,
            R"({"workbook_name": "Budget.xlsx", "sheet_name": "Data", "visit_count": 10})"),
       "2.5 min", 1.76, "Medium", "Build the sheets of Budget automatically",
       "Sheets of Budget reworked again and again",
       "Power Query or a macro that rebuilds the sheet from its sources",
       "Estimated saving: 2.5 sheet visits/day × 2.0 min each × 50% automatable ≈ 2.5 min/day."},
  };
  ASSERT_EQ(cases.size(), vocabulary::PATTERN_TYPES.size());
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.pattern.type);
    EngineInputs in;
    in.patterns = {c.pattern};
    in.audit_days = 4;
    in.slide_days[{"Q3 Review.pptx", 4}] = 3;
    in.sheet_days[{"Budget.xlsx", "Data"}] = 2;
    const EngineResult r = build(in);
    ASSERT_EQ(r.raised.size(), 1u);
    const Recommendation& rec = r.raised[0];
    EXPECT_EQ(rec.pattern_type, c.pattern.type);
    EXPECT_EQ(rec.time_saving_per_day, c.saving);
    EXPECT_DOUBLE_EQ(rec.priority_score, c.score);
    EXPECT_EQ(rec.level, c.level);
    EXPECT_TRUE(rec.complexity.starts_with(c.level + " — ")) << rec.complexity;
    EXPECT_EQ(rec.title, c.title);
    EXPECT_EQ(rec.pattern_description, c.description);
    EXPECT_EQ(rec.tool_suggestion, c.tool);
    EXPECT_EQ(rec.arithmetic, c.arithmetic);
    const std::string text = rec.recommendation_text();
    EXPECT_TRUE(text.starts_with(c.title + ". ")) << text;
    EXPECT_NE(text.find(c.arithmetic), std::string::npos);
    // The upload's title is the description itself; the dashboard's the first sentence.
    EXPECT_EQ(sync::derive_title(rec.pattern_description, text, 7), c.description);
    EXPECT_EQ(text.substr(0, text.find('.')), c.title);
    EXPECT_EQ(rec.confirmation_questions.size(), 3u);
    EXPECT_EQ(rec.likely_processes.size(), 2u);
    EXPECT_EQ(rec.automation_scenarios.size(), 2u);
    for (const Json& q : rec.confirmation_questions) EXPECT_TRUE(q.is_string());
  }
}

TEST(RecommendRules, SimilarPatternsAboutTheSameApplicationsMerge) {
  EngineInputs in;
  in.patterns = {
      fact(
          "copy_paste_flow", 0.66,
          R"({"from_app": "Microsoft Excel", "to_app": "Microsoft Outlook", "avg_times_per_day": 2.0})"),
      fact(
          "context_switching", 0.8,
          R"({"app_a": "Microsoft Excel", "app_b": "Microsoft Outlook", "avg_switches_per_day": 20.0})"),
      fact(
          "copy_paste_flow", 0.7,
          R"({"from_app": "Microsoft Outlook", "to_app": "Microsoft Excel", "avg_times_per_day": 1.5})"),
      fact(
          "time_of_day_habit", 0.6,
          R"({"app_name": "SAP", "hour": 9, "hour_label": "09:00\u201310:00", "avg_total_min": 20.0})"),
      fact(
          "time_of_day_habit", 0.7,
          R"({"app_name": "SAP", "hour": 14, "hour_label": "14:00\u201315:00", "avg_total_min": 10.0})"),
      fact("powerpoint_slide_rework", 0.9,
           R"({"presentation": "Deck.pptx", "slide_number": 2, "visit_count": 6})"),
      fact("powerpoint_slide_rework", 0.65,
           R"({"presentation": "Deck.pptx", "slide_number": 5, "visit_count": 3})"),
  };
  in.slide_days[{"Deck.pptx", 2}] = 2;
  const EngineResult r = build(in);
  ASSERT_EQ(r.raised.size(), 3u);
  auto by_key = [&](const std::string& key) -> const Recommendation& {
    for (const auto& rec : r.raised)
      if (rec.key == key) return rec;
    throw std::logic_error("no recommendation " + key);
  };
  // Copying both ways counts once per transfer; the switching backs it up without being
  // counted again, and lends its confidence.
  const auto& pair = by_key("pair|Microsoft Excel|Microsoft Outlook");
  EXPECT_EQ(pair.key, "pair|Microsoft Excel|Microsoft Outlook");
  EXPECT_EQ(pair.pattern_type, "copy_paste_flow");
  EXPECT_EQ(pair.time_saving_per_day, "2.8 min");  // 3.5 × 1.0 × 0.8
  EXPECT_DOUBLE_EQ(pair.confidence, 0.8);
  EXPECT_EQ(pair.sources.size(), 3u);
  EXPECT_EQ(pair.tool_suggestion, "Mail merge or a small script that sends from the Excel table");
  EXPECT_NE(pair.prose.find("switched between about 20.0 times a day"), std::string::npos);
  EXPECT_NE(pair.prose.find("from Microsoft Excel to Microsoft Outlook about 2.0 times a day and "
                            "from Microsoft Outlook to Microsoft Excel about 1.5 times a day"),
            std::string::npos)
      << pair.prose;
  // Hours of one application add up, each with the minutes above the application's usual
  // hour (30 / 9 = 3.3 a day).
  const auto& habit = by_key("habit|SAP");
  EXPECT_EQ(habit.key, "habit|SAP");
  EXPECT_EQ(habit.time_saving_per_day, "7.0 min");
  EXPECT_NE(habit.prose.find("(09:00–10:00 16.7, 14:00–15:00 6.7 min/day)"), std::string::npos)
      << habit.prose;
  // Slides of one deck add up: 6 visits on 2 days, 3 visits on 1 day (no deep-dive rows).
  const auto& deck = by_key("slides|Deck.pptx");
  EXPECT_EQ(deck.key, "slides|Deck.pptx");
  EXPECT_EQ(deck.time_saving_per_day, "6.0 min");
  EXPECT_NE(deck.prose.find("(slide 2 3.0, slide 5 3.0 visits/day)"), std::string::npos);
}

TEST(RecommendRules, PriorityOrderThenKeyAndTheSavingThreshold) {
  EngineInputs in;
  auto word = [](const std::string& doc, double per) {
    return fact(
        "word_doc_revisit", 0.65,
        R"({"document_name": ")" + doc + R"(", "opens_per_day": )" + core::format_real(per) + "}");
  };
  // 0.5 opens × 4 min × 50% = exactly the 1.0 minute threshold; 0.45 gives 0.9.
  in.patterns = {word("B.docx", 2.5), word("A.docx", 2.5), word("Edge.docx", 0.5),
                 word("Below.docx", 0.45), word("Top.docx", 5.0)};
  const EngineResult r = build(in);
  std::vector<std::string> keys;
  for (const auto& rec : r.raised) keys.push_back(rec.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"word|Top.docx", "word|A.docx", "word|B.docx",
                                            "word|Edge.docx"}));
  EXPECT_EQ(r.raised.back().time_saving_per_day, "1.0 min");
  ASSERT_EQ(r.too_small.size(), 1u);
  EXPECT_EQ(r.too_small[0].key, "word|Below.docx");
  EXPECT_EQ(r.too_small[0].time_saving_per_day, "0.9 min");
  // One decimal would show 0.5 opens and a product of 1.0: the count takes the second.
  EXPECT_EQ(r.too_small[0].arithmetic,
            "Estimated saving: 0.45 opens/day × 4.0 min each × 50% automatable ≈ 0.9 min/day.");
}

TEST(RecommendRules, TheSizeOfTheSavingLeadsTheOrderAndTheEffortIsShownBesideIt) {
  // A transaction keyed 19 times a day saves 26.6 min though it is hard to automate; short
  // visits to mail save 21.0 and are easy. The bigger saving comes first.
  EngineInputs in;
  in.audit_days = 10;
  in.patterns = {fact("short_frequent_task", 0.95,
                      R"({"app_name": "Microsoft Outlook", "days_observed": 10,
               "avg_short_sessions_per_day": 35.0, "max_short_sessions_in_a_day": 40})"),
                 fact("sap_tcode_loop", 0.95,
                      R"({"tcode": "VA01", "avg_runs_per_day": 19.0, "peak_runs_in_a_day": 22,
               "days_observed": 10})")};
  const EngineResult r = build(in);
  ASSERT_EQ(r.raised.size(), 2u);
  EXPECT_EQ(r.raised[0].key, "sap|VA01");
  EXPECT_EQ(r.raised[0].time_saving_per_day, "26.6 min");
  EXPECT_EQ(r.raised[0].level, "High");
  EXPECT_TRUE(r.raised[0].complexity.starts_with("High — ")) << r.raised[0].complexity;
  EXPECT_EQ(r.raised[1].level, "Low");
  EXPECT_GT(r.raised[0].priority_score, r.raised[1].priority_score);
}

TEST(RecommendRules, UnusablePatternsAreSkippedAndCounted) {
  EngineInputs in;
  in.patterns = {fact("copy_paste_flow", 0.7, R"({"from_app": "Microsoft Excel"})"),
                 {"word_doc_revisit", "d", 0.7, Json()},
                 fact("unknown_kind", 0.7, R"({"a": 1})"),
                 fact("sap_tcode_loop", 0.7, R"({"tcode": "VA01", "avg_runs_per_day": "many"})")};
  const EngineResult r = build(in);
  EXPECT_TRUE(r.raised.empty());
  EXPECT_EQ(r.skipped_patterns, 4);
}

TEST(RecommendRules, ClientToolsPickTheirOwnEntry) {
  EngineInputs in;
  in.patterns = {fact(
      "copy_paste_flow", 0.7,
      R"({"from_app": "Microsoft Excel", "to_app": "Microsoft Outlook", "avg_times_per_day": 4.0})")};
  in.profile.tools_used = "Office 365, Power Automate";
  EXPECT_EQ(build(in).raised[0].tool_suggestion,
            "Power Automate flow between the Excel table and Outlook");
  EXPECT_EQ(build(in).raised[0].level, "Low");
}

// The key is a recommendation's one identity; the upload keeps equal titles apart itself.
TEST(RecommendRules, RecommendationsMayShareADescriptionAndKeepTheirOwnKeys) {
  EngineInputs in;
  in.patterns = {
      fact("word_doc_revisit", 0.7, R"({"document_name": "Plan.docx", "opens_per_day": 3.0})"),
      fact("word_doc_revisit", 0.7, R"({"document_name": "Plan.doc", "opens_per_day": 3.0})")};
  const EngineResult r = build(in);
  ASSERT_EQ(r.raised.size(), 2u);
  EXPECT_EQ(r.raised[0].key, "word|Plan.doc");
  EXPECT_EQ(r.raised[1].key, "word|Plan.docx");
  EXPECT_EQ(r.raised[0].pattern_description, "Document Plan reopened day after day");
  EXPECT_EQ(r.raised[1].pattern_description, "Document Plan reopened day after day");
}

TEST(RecommendAnswers, DeepDiveAnswersReplaceEstimatesOrDropTheRecommendation) {
  EngineInputs in;
  in.patterns = {fact("sap_tcode_loop", 0.7, R"({"tcode": "VA01", "avg_runs_per_day": 7.5})"),
                 fact("sap_tcode_loop", 0.7, R"({"tcode": "MIGO", "avg_runs_per_day": 6.0})"),
                 fact("sap_tcode_loop", 0.7, R"({"tcode": "FB60", "avg_runs_per_day": 6.0})")};
  const std::map<std::string, std::vector<Answer>> answers = {
      {"sap|VA01",
       {{"How many times a day do you run VA01?", "Around 20 times"},
        {"How many minutes does one run take?", "3"},
        {"Is each run repetitive, entering the same kind of data?", "Yes"}}},
      {"sap|MIGO",
       {{"Is each run repetitive, entering the same kind of data?", "No, each one differs"}}},
      {"sap|FB60",
       {{"Is each run repetitive, entering the same kind of data?", "Yes, always"},
        {"Some question that is not ours", "99"}}}};

  const EngineResult week1 = build(in, answers, false);
  EXPECT_EQ(week1.raised.size(), 3u);
  for (const auto& rec : week1.raised) EXPECT_TRUE(rec.week2_note.empty());

  const EngineResult week2 = build(in, answers, true);
  ASSERT_EQ(week2.raised.size(), 2u);
  ASSERT_EQ(week2.dropped.size(), 1u);
  EXPECT_EQ(week2.dropped[0].key, "sap|MIGO");
  const auto& va01 = week2.raised[0];
  EXPECT_EQ(va01.key, "sap|VA01");
  EXPECT_EQ(va01.time_saving_per_day, "42.0 min");  // 20 × 3 × 0.7
  EXPECT_EQ(va01.arithmetic,
            "Estimated saving: 20.0 runs/day × 3.0 min each × 70% automatable ≈ 42.0 min/day.");
  EXPECT_EQ(va01.week2_note,
            "Week 2: the client's answers replaced the estimates: 20.0 runs/day (was 7.5), "
            "3.0 min each (was 2.0).");
  EXPECT_TRUE(va01.recommendation_text().ends_with(va01.week2_note));
  EXPECT_EQ(va01.basis, "Minutes each: the client's answer.");
  EXPECT_EQ(week1.raised[0].basis, "Minutes each: the stated default, as nothing was measured.");
  EXPECT_EQ(va01.title, week1.raised[0].title);
  EXPECT_EQ(va01.pattern_description, week1.raised[0].pattern_description);
  EXPECT_EQ(week2.raised[1].week2_note,
            "Week 2: the client confirmed that the task is repetitive.");
  EXPECT_EQ(week2.raised[1].time_saving_per_day, "8.4 min");
}

}  // namespace
}  // namespace korvel::recommend
