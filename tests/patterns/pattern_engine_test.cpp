#include "patterns/pattern_engine.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "patterns/pattern_store.h"
#include "store/schema.h"

namespace korvel::patterns::testing {
namespace {

class PatternEngineTest : public EngineTest {};

TEST_F(PatternEngineTest, FullRunTranscriptWithDoNotTrackByRawName) {
  add_events({{at(4, 9, 0), "app_focus", "EXCEL.EXE"},
              {at(4, 9, 1), "app_focus", "chrome"},
              {at(4, 9, 2), "app_focus", "EXCEL.EXE"},
              {at(4, 9, 3), "app_focus", "bplus64"},
              {at(4, 9, 4), "mouse_click", "bplus64"}});
  mark_do_not_track({"bplus64"});
  store::create_table(db_, store::kTeamsEventsTable);
  for (int day : {4, 5}) {
    exec("INSERT INTO teams_events (timestamp, event_type) VALUES (?, 'meeting_enter')",
         {at(day, 10, 0)});
  }

  const std::string dnt = "Do Not Track apps excluded from pattern detection: Bloomberg Terminal\n";
  EXPECT_EQ(run_engine(),
            "Korvel Pattern Engine starting...\n"
            "Running at: 2024-03-09 16:00:00\n"
            "\n"
            "Patterns table ready.\n"
            "Loaded 5 events from database.\n" +
                dnt +
                "Excluded 2 events from 1 Do Not Track app(s). 3 events remaining for pattern "
                "detection.\n"
                "\n"
                "\nRunning Pattern 1: Cross-app copy-paste flows...\n"
                "  No clipboard_copy events found — skipping.\n"
                "\nRunning Pattern 2: High-frequency context switching...\n"
                "  No app pairs with 10+ switches per day found.\n"
                "\nRunning Pattern 3: Repetitive daily sequences...\n"
                "  No sequences found appearing on 2+ days.\n"
                "\nRunning Pattern 4: Time-of-day habits...\n"
                "  No time-of-day habits found across 2+ days.\n"
                "\nRunning Pattern 5: High-frequency short tasks...\n"
                "  No apps with 10+ short sessions per day found.\n"
                "\nRunning Pattern 6: Meeting overload (Teams + Zoom)...\n" +
                dnt + dnt +
                "  Only 2 day(s) of meeting data — need 3+. Skipping.\n"
                "\nRunning Pattern 7: Word document revisits...\n" +
                dnt +
                "  No Word data — skipping.\n"
                "\nRunning Pattern 8: PowerPoint slide rework...\n" +
                dnt +
                "  No PowerPoint data — skipping.\n"
                "\nRunning Pattern 9: SAP T-code loops...\n" +
                dnt +
                "  No SAP data — skipping.\n"
                "\nRunning Pattern 10: Accounting module thrashing (QB/Xero)...\n"
                "  No QuickBooks/Xero data — skipping.\n"
                "\nRunning Pattern 11: Excel sheet rework...\n" +
                dnt +
                "  No Excel deep-dive data — skipping.\n"
                "\n"
                "Pattern engine complete.\n"
                "Open korvel.db in DB Browser and check the 'patterns' table to see results.\n");
}

TEST_F(PatternEngineTest, EmptyEventsStillRunTheDeepDiveDetectors) {
  const std::string console = run_engine();
  EXPECT_NE(console.find("Loaded 0 events from database.\n"
                         "No events found in database. Run the logger first.\n"
                         "\nRunning Pattern 6: Meeting overload (Teams + Zoom)...\n"
                         "  No Teams or Zoom data — skipping.\n"),
            std::string::npos)
      << console;
  EXPECT_EQ(console.find("Running Pattern 1:"), std::string::npos);
  EXPECT_NE(console.find("\nRunning Pattern 11: Excel sheet rework...\n"), std::string::npos);
}

TEST_F(PatternEngineTest, MissingEventsTableFailsTheRun) {
  exec("DROP TABLE events");
  std::ostringstream out;
  EngineContext ctx{db_, clock_, out};
  EXPECT_THROW(run_pattern_engine(ctx), store::DbError);
  EXPECT_NE(out.str().find("Patterns table ready.\n"), std::string::npos);
}

TEST_F(PatternEngineTest, UnreadableDoNotTrackConfigExcludesNothing) {
  add_events({{at(4, 9, 0), "app_focus", "bplus64"}});
  exec("CREATE TABLE deep_dive_config (app_name TEXT UNIQUE)");
  const std::string console = run_engine();
  EXPECT_NE(console.find("Loaded 1 events from database.\n"
                         "  Warning: could not load do_not_track config ("),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("do_not_track) — no apps excluded.\n\nRunning Pattern 1:"),
            std::string::npos)
      << console;
}

TEST_F(PatternEngineTest, RowsWithUnreadableTimestampsAreLeftOut) {
  add_events({{at(4, 9, 0), "app_focus", "EXCEL.EXE"}, {"yesterday", "app_focus", "chrome"}});
  const std::string console = run_engine();
  EXPECT_NE(console.find("Loaded 1 events from database.\n"
                         "  Warning: left out 1 events row(s) with an unreadable timestamp.\n"),
            std::string::npos)
      << console;
}

TEST_F(PatternEngineTest, RerunReplacesRowsWithTheSameFindings) {
  std::vector<EventSpec> rows;
  for (int day : {4, 5, 6}) {
    for (int i = 0; i < 12; ++i) {
      rows.push_back({at(day, 9, 3 * i), "app_focus", i % 2 ? "chrome" : "EXCEL.EXE"});
      rows.push_back({at(day, 9, 3 * i, 30), "clipboard_copy", i % 2 ? "chrome" : "EXCEL.EXE"});
    }
  }
  add_events(rows);
  run_engine();
  const auto first = patterns();
  const auto first_max_id =
      std::get<std::int64_t>(store::query(db_, "SELECT max(id) FROM patterns")[0][0]);
  clock_.advance(3600);
  run_engine();
  const auto second = patterns();
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].pattern_type, second[i].pattern_type);
    EXPECT_EQ(first[i].description, second[i].description);
    EXPECT_EQ(first[i].confidence, second[i].confidence);
    EXPECT_EQ(first[i].detail, second[i].detail);
  }
  EXPECT_EQ(std::get<std::int64_t>(store::query(db_, "SELECT min(id) FROM patterns")[0][0]),
            first_max_id + 1);
  EXPECT_EQ(std::get<std::string>(store::query(db_, "SELECT detected_at FROM patterns")[0][0]),
            "2024-03-09T17:00:00");
}

TEST_F(PatternEngineTest, SavePatternLineAndStoredRow) {
  const struct {
    std::string description;
    core::Json detail;
    std::string line;
    std::optional<std::string> stored_detail;
  } cases[] = {
      {std::string(95, 'x'), core::Json::object(),
       "  ✓ " + std::string(90, 'x') + "... (confidence: 0.7)", std::nullopt},
      {std::string(89, 'x') + "é", core::Json{{"k", 1}},
       "  ✓ " + std::string(89, 'x') + "é (confidence: 0.7)", R"({"k": 1})"},
  };
  std::ostringstream out;
  EngineContext ctx{db_, clock_, out};
  init_patterns_table(ctx);
  for (const auto& c : cases) {
    out.str("");
    save_pattern(ctx, "t", c.description, 0.7, c.detail);
    EXPECT_EQ(out.str(), c.line + "\n");
    const auto stored = patterns("t").back();
    EXPECT_EQ(stored.description, c.description);
    EXPECT_EQ(stored.detail, c.stored_detail);
  }
}

TEST_F(PatternEngineTest, FindingsOfOneDetectorAreSavedTogether) {
  std::ostringstream out;
  EngineContext ctx{db_, clock_, out};
  init_patterns_table(ctx);
  out.str("");
  save_patterns(ctx, {{"a", "first", 0.66, core::Json{{"n", 1}}},
                      {"b", "second", 0.7, core::Json::object()}});
  EXPECT_EQ(out.str(), "  ✓ first (confidence: 0.66)\n  ✓ second (confidence: 0.7)\n");
  const auto rows = patterns();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].pattern_type, "a");
  EXPECT_EQ(rows[1].detail, std::nullopt);

  // A failing insert saves none of the batch and prints nothing.
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON patterns WHEN NEW.pattern_type = 'bad' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  out.str("");
  EXPECT_THROW(save_patterns(ctx, {{"c", "third", 0.7, {}}, {"bad", "fourth", 0.7, {}}}),
               store::DbError);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(patterns().size(), 2u);
}

}  // namespace
}  // namespace korvel::patterns::testing
