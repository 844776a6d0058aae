#include "patterns/deep_dive_detectors.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "patterns/local_time.h"
#include "store/schema.h"

namespace korvel::patterns::testing {
namespace {

std::int64_t micros(const std::string& ts) { return *parse_local_micros(ts); }

// `per_day[i]` meetings on day i, an hour apart from 08:00, plus extra starts.
MeetingInput meetings(const std::vector<int>& per_day) {
  MeetingInput in;
  in.teams.available = true;
  in.zoom.available = true;
  for (std::size_t d = 0; d < per_day.size(); ++d) {
    for (int m = 0; m < per_day[d]; ++m) {
      // Days from 2024-01-01 onwards so that up to 50 days fit one calendar.
      const std::int64_t day_start =
          micros("2024-01-01T08:00:00") + static_cast<std::int64_t>(d) * kMicrosPerDay;
      in.teams.rows.push_back(day_start + m * kMicrosPerHour);
    }
  }
  return in;
}

TEST(MeetingOverload, SixFiveFourWithFourShortGapsIsFlagged) {
  MeetingInput in;
  in.teams.available = true;
  in.zoom.available = false;
  for (const char* t : {"09:00:00", "09:02:00", "10:00:00", "11:00:00", "13:00:00", "15:00:00"}) {
    in.teams.rows.push_back(micros(std::string("2024-03-04T") + t));
  }
  for (const char* t : {"09:00:00", "09:04:00", "11:00:00", "11:03:00", "14:00:00"}) {
    in.zoom.rows.push_back(micros(std::string("2024-03-05T") + t));
  }
  for (const char* t : {"09:00:00", "09:04:59.999999", "12:00:00", "16:00:00"}) {
    in.teams.rows.push_back(micros(std::string("2024-03-06T") + t));
  }
  in.zoom.available = true;
  const Outcome out = detect_meeting_overload(in);
  ASSERT_EQ(out.findings.size(), 1u);
  EXPECT_EQ(out.findings[0].confidence, 0.75);
  EXPECT_EQ(out.findings[0].description,
            "Heavy meeting load — average 5.0 meetings per day across 3 working days (peak: 6 in "
            "one day). 1.3 back-to-back stretches per day on average — automation candidate: "
            "focus-time blocks, async-first protocols, or meeting-prep templates.");
  EXPECT_EQ(core::dumps(out.findings[0].detail),
            R"({"avg_meetings_per_day": 5.0, "peak_meetings_in_a_day": 6, "days_observed": 3, )"
            R"("back_to_back_per_day": 1.3, "total_meetings": 15, "teams_meetings": 10, )"
            R"("zoom_meetings": 5})");
}

TEST(MeetingOverload, RoundedAverageAndRateDecide) {
  auto spread = [](int days, int total) {
    std::vector<int> per_day(static_cast<std::size_t>(days), total / days);
    for (int i = 0; i < total % days; ++i) ++per_day[static_cast<std::size_t>(i)];
    return per_day;
  };
  // 124 meetings over 25 days average 4.96, shown 5.0: flagged.
  const Outcome high = detect_meeting_overload(meetings(spread(25, 124)));
  ASSERT_EQ(high.findings.size(), 1u);
  EXPECT_EQ(high.findings[0].detail["avg_meetings_per_day"], 5.0);
  EXPECT_EQ(high.findings[0].confidence, 0.75);

  // 247 over 50 days average 4.94, shown 4.9: moderate without back-to-back meetings...
  MeetingInput low = meetings(spread(50, 247));
  EXPECT_EQ(detect_meeting_overload(low).note,
            "  Meeting load is moderate (avg 4.9/day, b2b 0.0/day) — not flagged.");
  // ...flagged once there are 100 back-to-back starts (2.0 per day); a Zoom meeting entered
  // at the same instant as a Teams one is not back to back.
  for (int d = 0; d < 50; ++d) {
    const std::int64_t first = micros("2024-01-01T08:00:00") + d * kMicrosPerDay;
    low.zoom.rows.push_back(first + 60 * kMicrosPerSecond);
    low.zoom.rows.push_back(first + kMicrosPerHour + 299 * kMicrosPerSecond);
    low.zoom.rows.push_back(first + 2 * kMicrosPerHour);
  }
  const Outcome flagged = detect_meeting_overload(low);
  ASSERT_EQ(flagged.findings.size(), 1u);
  EXPECT_EQ(flagged.findings[0].detail["back_to_back_per_day"], 2.0);
  EXPECT_EQ(flagged.findings[0].detail["zoom_meetings"], 150);
}

TEST(MeetingOverload, SkipLines) {
  EXPECT_EQ(detect_meeting_overload({}).note, "  No Teams or Zoom data — skipping.");
  MeetingInput none;
  none.zoom.available = true;
  EXPECT_EQ(detect_meeting_overload(none).note, "  No meeting_enter events recorded.");
  EXPECT_EQ(detect_meeting_overload(meetings({12, 9})).note,
            "  Only 2 day(s) of meeting data — need 3+. Skipping.");
}

class DeepDiveTest : public EngineTest {
 protected:
  void add_rows(const store::TableSchema& table, const std::string& columns, int placeholders,
                const std::vector<std::vector<store::Value>>& rows) {
    store::create_table(db_, table);
    std::string marks = "?";
    for (int i = 1; i < placeholders; ++i) marks += ", ?";
    store::Connection conn(db_);
    store::Transaction transaction(conn);
    for (const auto& r : rows) {
      conn.run(
          "INSERT INTO " + std::string(table.name) + " (" + columns + ") VALUES (" + marks + ")",
          r);
    }
    transaction.commit();
  }
  std::string line_after(const std::string& console, const std::string& heading) {
    const auto pos = console.find(heading + "\n");
    if (pos == std::string::npos) return "<no heading>";
    const auto start = pos + heading.size() + 1;
    return console.substr(start, console.find('\n', start) - start);
  }
};

TEST_F(DeepDiveTest, WordDocumentNeedsFiveOpensOnThreeDays) {
  std::vector<std::vector<store::Value>> rows;
  for (int i = 0; i < 6; ++i) rows.push_back({at(4 + i % 2, 9, i), "doc_open", "Budget.docx"});
  for (int i = 0; i < 5; ++i)
    rows.push_back({at(4 + i % 3, 10, i), "doc_open", "Weekly report.docx"});
  rows.push_back({at(4, 11, 0), "doc_open", std::monostate{}});
  rows.push_back({at(4, 11, 1), "doc_dwell", "Weekly report.docx"});
  add_rows(store::kWordEventsTable, "timestamp, event_type, document_name", 3, rows);
  run_engine();
  const auto found = patterns("word_doc_revisit");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].confidence, 0.65);
  EXPECT_EQ(found[0].description,
            "Word document 'Weekly report.docx' opened about 1.7 times/day on average across 3 "
            "working days — likely a template or recurring report. Strong candidate for document "
            "generation (mail merge, python-docx, or Power Automate flows).");
  EXPECT_EQ(found[0].detail,
            R"({"document_name": "Weekly report.docx", "open_count": 5, "days_observed": 3, )"
            R"("opens_per_day": 1.7})");
}

TEST_F(DeepDiveTest, SlideVisitCountsAndCap) {
  std::vector<std::vector<store::Value>> rows;
  for (int i = 0; i < 9; ++i)
    rows.push_back({at(4, 9, i), "slide_dwell", "Q3.pptx", std::int64_t{4}});
  for (int i = 0; i < 3; ++i)
    rows.push_back({at(4, 10, i), "slide_dwell", "Q3.pptx", std::int64_t{12}});
  for (int i = 0; i < 2; ++i)
    rows.push_back({at(4, 11, i), "slide_dwell", "Q3.pptx", std::int64_t{1}});
  rows.push_back({at(4, 12, 0), "slide_dwell", "Q3.pptx", std::monostate{}});
  add_rows(store::kPowerpointEventsTable, "timestamp, event_type, presentation, slide_number", 4,
           rows);
  run_engine();
  const auto found = patterns("powerpoint_slide_rework");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].confidence, 0.9);
  EXPECT_EQ(found[1].confidence, 0.65);
  EXPECT_EQ(found[1].description,
            "In 'Q3.pptx', slide 12 was revisited 3 times total over the observation window — "
            "likely repeated rework on the same content. Candidate for a data-bound slide template "
            "(Think-cell, python-pptx, or linked Excel ranges) so updates flow through "
            "automatically.");
  EXPECT_EQ(found[0].detail, R"({"presentation": "Q3.pptx", "slide_number": 4, "visit_count": 9})");
}

TEST_F(DeepDiveTest, SapLoopOnTwoDaysAmongScreenPolls) {
  std::vector<std::vector<store::Value>> rows;
  const int runs[] = {6, 5, 4};  // the third day stays below five runs
  for (int d = 0; d < 3; ++d) {
    for (int i = 0; i < runs[d]; ++i) {
      rows.push_back({at(4 + d, 9, i, 10), "screen_change", "VA01"});
      rows.push_back({at(4 + d, 9, i, 10.5), "screen_change", "VA01"});
      rows.push_back({at(4 + d, 9, i, 30), "tcode_dwell", "VA01"});
    }
  }
  rows.push_back({at(4, 12, 0), "tcode_dwell", std::monostate{}});
  add_rows(store::kSapEventsTable, "timestamp, event_type, tcode", 3, rows);
  run_engine();
  const auto found = patterns("sap_tcode_loop");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].confidence, 0.7);
  EXPECT_EQ(
      found[0].description,
      "SAP transaction VA01 run 5.5 times/day on average across 2 working days (peak: 6 in "
      "one day) — heavy data-entry loop. Candidate for SHDB transaction recording, LSMW batch "
      "input, or a Python script driving SAP GUI Scripting.");
  EXPECT_EQ(
      found[0].detail,
      R"({"tcode": "VA01", "avg_runs_per_day": 5.5, "peak_runs_in_a_day": 6, "days_observed": 2})");
}

TEST(TcodeLoops, SkipLines) {
  TableRows<KeyedDay> one_day{true, {}};
  for (int i = 0; i < 7; ++i) one_day.rows.push_back({"FB60", 100});
  EXPECT_EQ(detect_tcode_loops(one_day).note, "  No T-codes loop ≥5/day on 2+ days.");
  TableRows<KeyedDay> few{true, {{"FB60", 100}, {"FB60", 101}}};
  EXPECT_EQ(detect_tcode_loops(few).note, "  No T-codes hit 5+ times in a single day.");
  EXPECT_EQ(detect_tcode_loops({true, {}}).note, "  No tcode_dwell events recorded.");
  EXPECT_EQ(detect_tcode_loops({}).note, "  No SAP data — skipping.");
}

TEST_F(DeepDiveTest, DoNotTrackExcelSilencesSheetsButNotAccounting) {
  std::vector<std::vector<store::Value>> sheets;
  for (int i = 0; i < 5; ++i) sheets.push_back({at(4, 9, i), "sheet_enter", "Budget.xlsx", "Data"});
  add_rows(store::kExcelEventsTable, "timestamp, event_type, workbook_name, sheet_name", 4, sheets);
  std::vector<std::vector<store::Value>> switches;
  for (int d = 0; d < 2; ++d) {
    for (int i = 0; i < 15; ++i)
      switches.push_back({at(4 + d, 9, i), "module_switch", "quickbooks"});
  }
  for (int i = 0; i < 20; ++i) switches.push_back({at(6, 9, i), "module_switch", "xero"});
  add_rows(store::kAccountingEventsTable, "timestamp, event_type, app", 3, switches);
  mark_do_not_track({"Microsoft Excel"});

  const std::string console = run_engine();
  const std::string dnt = "Do Not Track apps excluded from pattern detection: Microsoft Excel";
  EXPECT_EQ(line_after(console, "Running Pattern 11: Excel sheet rework..."), dnt);
  EXPECT_NE(console.find(dnt + "\n  No Excel deep-dive data — skipping.\n"), std::string::npos);
  EXPECT_TRUE(patterns("excel_sheet_rework").empty());

  const auto found = patterns("accounting_module_thrash");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].confidence, 0.65);
  EXPECT_EQ(
      found[0].description,
      "In Quickbooks, you switch between modules (Sales / Purchases / Banking / Reports) 15.0 "
      "times/day on average across 2 working days (peak: 15 in one day) — fragmented "
      "bookkeeping flow. Candidate for a consolidated reporting dashboard (Fathom, Spotlight, "
      "or Power BI via the Quickbooks API).");
  EXPECT_EQ(found[0].detail,
            R"({"app": "Quickbooks", "avg_switches_per_day": 15.0, "peak_switches_in_a_day": 15, )"
            R"("days_observed": 2})");
  EXPECT_EQ(line_after(console, "Running Pattern 10: Accounting module thrashing (QB/Xero)..."),
            "  ✓ In Quickbooks, you switch between modules (Sales / Purchases / Banking / Reports) "
            "15.0 tim... (confidence: 0.65)");
}

TEST_F(DeepDiveTest, UnsavedWorkbookShownAndNullWorkbookLeftOut) {
  std::vector<std::vector<store::Value>> rows;
  for (int i = 0; i < 5; ++i) rows.push_back({at(4, 9, i), "sheet_enter", "", "Sheet1"});
  for (int i = 0; i < 6; ++i)
    rows.push_back({at(4, 10, i), "sheet_enter", std::monostate{}, "Sheet1"});
  for (int i = 0; i < 7; ++i)
    rows.push_back({at(4, 11, i), "sheet_enter", "Übersicht.xlsx", "Daten"});
  add_rows(store::kExcelEventsTable, "timestamp, event_type, workbook_name, sheet_name", 4, rows);
  run_engine();
  const auto found = patterns("excel_sheet_rework");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(
      found[0].description,
      "In (unsaved workbook), sheet 'Sheet1' was revisited 5 times total over the observation "
      "window — manual data shaping pattern. Candidate for Power Query, a pandas/openpyxl "
      "pipeline, or an Excel macro that builds the sheet automatically.");
  EXPECT_EQ(found[0].confidence, 0.7);
  EXPECT_EQ(
      found[0].detail,
      R"j({"workbook_name": "(unsaved workbook)", "sheet_name": "Sheet1", "visit_count": 5})j");
  EXPECT_EQ(found[1].detail,
            R"({"workbook_name": "\u00dcbersicht.xlsx", "sheet_name": "Daten", "visit_count": 7})");
  EXPECT_EQ(found[1].confidence, 0.78);
}

}  // namespace
}  // namespace korvel::patterns::testing
