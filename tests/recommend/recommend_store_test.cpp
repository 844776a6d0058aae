// korvel-recommend's run over real SQLite files: rows replaced by key, hand rows kept, the
// discovery questions, the deep-dive answers and the titles the upload and the report show.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/env.h"
#include "core/text_file.h"
#include "dashboard/loaders.h"
#include "recommend/recommend_run.h"
#include "recommend/recommend_store.h"
#include "store/db.h"
#include "store/schema.h"
#include "sync/title.h"
#include "temp_dir.h"
#include "test_http_server.h"

namespace korvel::recommend {
namespace {

namespace fs = std::filesystem;

class RecommendDb : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    home_ = ::korvel::testing::make_unique_temp_dir("korvel-recommend-test");
    fs::remove_all(home_);
    fs::create_directories(home_);
    for (const char* v :
         {"KORVEL_DB_PATH", "KORVEL_AUDIT_MODE", "ANTHROPIC_API_KEY", "KORVEL_AI_URL",
          "KORVEL_AI_TIMEOUT", "KORVEL_AI_RETRIES", "KORVEL_AI_MODEL", "KORVEL_TOOLS_USED",
          "KORVEL_INDUSTRY", "KORVEL_CONSULTANT_CONFIG"}) {
      saved_.emplace_back(v, core::get_env(v));
      core::set_env(v, std::nullopt);
    }
    db_ = core::path_to_utf8(home_ / "korvel.db");
    store::create_table(db_, store::kEventsTable);
    store::create_table(db_, store::kPatternsTable);
    store::execute(db_,
                   "INSERT INTO events (timestamp, event_type, app_name, window_title, detail) "
                   "VALUES ('2026-03-02T09:00:00', 'app_focus', 'EXCEL.EXE', 'w', ''), "
                   "('2026-03-03T09:00:00', 'app_focus', 'EXCEL.EXE', 'w', '')");
    write_config("initial");
    // The consultant's own settings live outside the data home.
    consultant_ = home_.string() + "-consultant.ini";
    core::set_env("KORVEL_CONSULTANT_CONFIG", consultant_.string());
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) core::set_env(name, value);
    fs::remove_all(home_);
    fs::remove(consultant_);
  }

  void write_config(const std::string& mode, const std::string& extra = "") {
    std::ofstream ini(home_ / "config.ini");
    ini << "[client]\nINDUSTRY = Freight\nSTAFF_ROLE = Clerk\nTOOLS_USED = Excel\n"
        << "[runtime]\nAUDIT_MODE = " << mode << "\n"
        << extra;
  }

  void add_pattern(const std::string& type, double confidence, const std::string& detail) {
    store::execute(db_,
                   "INSERT INTO patterns (detected_at, pattern_type, description, confidence, "
                   "detail) VALUES ('2026-03-03T23:00:00', ?, ?, ?, ?)",
                   {type, "found " + type, confidence, detail});
  }

  void add_three_patterns() {
    add_pattern("sap_tcode_loop", 0.7, R"({"tcode": "VA01", "avg_runs_per_day": 7.5})");
    add_pattern(
        "copy_paste_flow", 0.74,
        R"({"from_app": "Microsoft Excel", "to_app": "Google Chrome", "avg_times_per_day": 3.0})");
    add_pattern("word_doc_revisit", 0.65,
                R"({"document_name": "Weekly Report.docx", "opens_per_day": 2.5})");
  }

  std::string run(bool use_ai = false,
                  std::function<std::unique_ptr<platform::HttpClient>()> http = {}) {
    const config::Settings settings = config::Settings::load_from(home_);
    RecommendRun r;
    r.settings = &settings;
    r.clock = &clock_;
    r.tool_table = KORVEL_TOOL_TABLE;
    r.pricing = KORVEL_PRICING;
    r.use_ai = use_ai;
    r.http = std::move(http);
    std::ostringstream out, err;
    EXPECT_EQ(run_recommend(r, out, err), RunOutcome::kDone) << err.str();
    clock_.advance(3600);
    return out.str();
  }

  std::vector<store::Row> rows() {
    return store::query(db_, "SELECT rowid, * FROM recommendations ORDER BY rowid");
  }
  std::vector<store::Row> notes() {
    return store::query(db_,
                        "SELECT recommendation_id, question, answer FROM discovery_notes ORDER BY "
                        "recommendation_id, rowid");
  }
  void answer(const std::string& question, const std::string& text) {
    store::execute(db_, "UPDATE discovery_notes SET answer = ?, updated_at = ? WHERE question = ?",
                   {text, std::string("2026-03-09T10:00:00"), question});
  }

  fs::path home_;
  fs::path consultant_;
  std::string db_;
  core::FakeClock clock_{1772442000.0};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(RecommendDb, ARerunWritesTheSameRowsAndKeepsHandWrittenOnes) {
  store::execute(db_,
                 "CREATE TABLE recommendations (pattern_type TEXT NOT NULL, pattern_description "
                 "TEXT, tool_suggestion TEXT, time_saving_per_day TEXT, complexity TEXT, "
                 "recommendation TEXT, likely_processes TEXT, confirmation_questions TEXT, "
                 "automation_scenarios TEXT, priority_score REAL, generated_at TEXT)");
  store::execute(db_,
                 "INSERT INTO recommendations VALUES ('daily_sequence', 'Morning pack by hand', "
                 "'Morning pack', '20 min', 'Low', 'Build the morning pack.', '[]', '[]', '[]', "
                 "7.4, '2026-03-01T10:00:00')");
  add_three_patterns();

  const std::string first = run();
  EXPECT_NE(first.find("Recommendations written: 3 new, 0 updated, 0 unchanged, 0 removed; 1 "
                       "written by hand kept; 9 discovery question(s) added."),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("  AI drafting off (--no-ai)."), std::string::npos);
  const auto before = rows();
  const auto notes_before = notes();
  ASSERT_EQ(before.size(), 4u);
  ASSERT_EQ(notes_before.size(), 9u);

  const std::string second = run();
  EXPECT_NE(second.find("0 new, 0 updated, 3 unchanged, 0 removed; 1 written by hand kept; 0 "
                        "discovery question(s) added."),
            std::string::npos)
      << second;
  EXPECT_EQ(rows(), before);  // same ids, texts and generated_at
  EXPECT_EQ(notes(), notes_before);

  // New rows go in by priority: the highest first, so ties on score keep that order.
  std::vector<std::string> types;
  for (const auto& r : before) types.push_back(store::value_text(r[1]));
  EXPECT_EQ(types, (std::vector<std::string>{"daily_sequence", "sap_tcode_loop", "word_doc_revisit",
                                             "copy_paste_flow"}));
  // Every column readers use is filled.
  for (size_t i = 1; i < before.size(); ++i)
    for (size_t c = 1; c < before[i].size(); ++c)
      EXPECT_FALSE(std::holds_alternative<std::monostate>(before[i][c])) << i << "," << c;
}

TEST_F(RecommendDb, AWebLedgerInTheBrowserIsNamedAsItselfAndNoTitleLeaves) {
  // Mail copied into a ledger page on two days: known by the page title's mark, or by the
  // accounting rows written while a page with no mark was in front.
  struct Case {
    std::string page;
    bool rows;
  };
  for (const Case& c : {Case{"New Bill | Harbour Foods Ltd | Xero - Google Chrome", false},
                        Case{"New Bill - Harbour Foods Ltd - Google Chrome", true}}) {
    SCOPED_TRACE(c.page);
    store::execute(db_, "DELETE FROM events");
    store::create_table(db_, store::kAccountingEventsTable);
    store::execute(db_, "DELETE FROM accounting_events");
    store::execute(db_, "DELETE FROM patterns");
    for (const std::string day : {"2026-03-02T10:", "2026-03-03T10:"}) {
      for (const std::string m : {"00", "02"}) {
        const std::string at = day + m + ":";
        store::execute(
            db_,
            "INSERT INTO events (timestamp, event_type, app_name, window_title, detail) VALUES "
            "(?, 'app_focus', 'OUTLOOK.EXE', 'Inbox - Outlook', ''), "
            "(?, 'clipboard_copy', 'OUTLOOK.EXE', 'Inbox - Outlook', ''), "
            "(?, 'app_focus', 'chrome.exe', ?, ''), "
            "(?, 'app_focus', 'WINWORD.EXE', 'Notes.docx - Word', '')",
            {at + "00", at + "20", at + "30", c.page, at + "90"});
        if (c.rows) {
          store::execute(db_,
                         "INSERT INTO accounting_events (timestamp, event_type, app, module) "
                         "VALUES (?, 'module_switch', 'xero', 'Bills')",
                         {at + "45"});
        }
      }
    }
    add_pattern("copy_paste_flow", 0.74,
                R"({"from_app": "Microsoft Outlook", "to_app": "Google Chrome",
                    "days_active": 2, "avg_times_per_day": 2.0})");
    run();
    const auto written = rows();
    ASSERT_EQ(written.size(), 1u);
    std::string text;
    for (const auto& v : written[0]) text += store::value_text(v) + "\n";
    EXPECT_NE(text.find("Stop re-keying data between Xero and Microsoft Outlook"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Google Chrome"), std::string::npos) << text;
    for (const char* title : {"New Bill", "Harbour", "Inbox", "Notes.docx"})
      EXPECT_EQ(text.find(title), std::string::npos) << title;
  }
}

TEST_F(RecommendDb, TheTopGoesToTheReportAndTheRestIsKeptInRankOrder) {
  auto doc = [](int n) { return std::string(n < 10 ? "D0" : "D") + std::to_string(n) + ".docx"; };
  // D01 is opened 12 times a day, D12 once: twelve recommendations, two beyond the top 10.
  for (int n = 1; n <= 12; ++n)
    add_pattern("word_doc_revisit", 0.65,
                R"({"document_name": ")" + doc(n) + R"(", "opens_per_day": )" +
                    std::to_string(13 - n) + "}");
  const std::string first = run();
  EXPECT_NE(first.find("The report and the upload carry the top 10; 2 more kept for the "
                       "consultant in recommendation_reserve."),
            std::string::npos)
      << first;
  auto reserve = [&] {
    return store::query(
        db_, "SELECT rec_key, rank, generated_at FROM recommendation_reserve ORDER BY rank");
  };
  auto top_has = [&](const std::string& name) {
    for (const auto& row : rows())
      if (store::value_text(row[2]).find(name.substr(0, 3)) != std::string::npos) return true;
    return false;
  };
  EXPECT_EQ(rows().size(), 10u);
  const auto kept = reserve();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(store::value_text(kept[0][0]), "word|D11.docx");
  EXPECT_EQ(std::get<std::int64_t>(kept[0][1]), 1);
  EXPECT_EQ(store::value_text(kept[1][0]), "word|D12.docx");

  // A re-run leaves both as they were, generated_at included.
  const std::string again = run();
  EXPECT_NE(again.find("0 new, 0 updated, 10 unchanged, 0 removed"), std::string::npos) << again;
  EXPECT_EQ(reserve(), kept);

  // D12 now opened 20 times a day: it enters the top and D10 leaves it for the reserve.
  store::execute(db_, "UPDATE patterns SET detail = ? WHERE detail LIKE '%D12.docx%'",
                 {std::string(R"({"document_name": "D12.docx", "opens_per_day": 20})")});
  const std::string third = run();
  EXPECT_NE(third.find("1 new, 0 updated, 9 unchanged, 1 removed"), std::string::npos) << third;
  EXPECT_EQ(rows().size(), 10u);
  EXPECT_TRUE(top_has("D12"));
  EXPECT_FALSE(top_has("D10"));
  const auto now = reserve();
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(store::value_text(now[0][0]), "word|D10.docx");
  EXPECT_EQ(store::value_text(now[1][0]), "word|D11.docx");
}

TEST_F(RecommendDb, OnlyItsOwnRowsAreReplacedWhenFindingsChange) {
  add_three_patterns();
  run();
  const auto first = rows();
  // A hand row added between runs, then one finding disappears and one changes.
  store::execute(db_,
                 "INSERT INTO recommendations (pattern_type, pattern_description, recommendation, "
                 "priority_score, generated_at) VALUES ('manual', 'Hand note', 'Keep me.', 1.0, "
                 "'2026-03-04T09:00:00')");
  store::execute(db_, "DELETE FROM patterns WHERE pattern_type = 'word_doc_revisit'");
  store::execute(db_,
                 "UPDATE patterns SET detail = '{\"tcode\": \"VA01\", \"avg_runs_per_day\": 9.0}' "
                 "WHERE pattern_type = 'sap_tcode_loop'");
  const std::string out = run();
  EXPECT_NE(out.find("0 new, 1 updated, 1 unchanged, 1 removed; 1 written by hand kept"),
            std::string::npos)
      << out;
  const auto after = rows();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0][0], first[0][0]);  // VA01 keeps its id
  EXPECT_EQ(store::value_text(after[0][4]), "12.6 min");
  EXPECT_NE(after[0][11], first[0][11]);  // and gets a new generated_at
  EXPECT_EQ(after[1], first[2]);          // the copy flow is untouched
  EXPECT_EQ(store::value_text(after[2][1]), "manual");
  // The gone finding's unanswered questions go with it.
  EXPECT_EQ(store::query(db_, "SELECT COUNT(*) FROM discovery_notes WHERE recommendation_id = ?",
                         {first[1][0]})[0][0],
            store::Value(std::int64_t{0}));
}

TEST_F(RecommendDb, TitlesForTheUploadAndTheReportAreReadableAndStable) {
  add_three_patterns();
  auto titles = [&] {
    std::vector<std::string> out;
    for (const auto& r : store::query(db_,
                                      "SELECT rowid, pattern_description, recommendation FROM "
                                      "recommendations ORDER BY priority_score DESC"))
      out.push_back(sync::derive_title(store::value_text(r[1]), store::value_text(r[2]),
                                       std::get<std::int64_t>(r[0])));
    store::Connection conn(db_);
    for (const auto& rec : dashboard::load_recommendations(conn))
      out.push_back(rec.title + " | " + rec.cx + " | " + rec.saving.get<std::string>());
    return out;
  };
  run();
  const auto first = titles();
  EXPECT_EQ(first, (std::vector<std::string>{
                       "SAP transaction VA01 run in loops",
                       "Document Weekly Report reopened day after day",
                       "Data copied by hand between Google Chrome and Microsoft Excel",
                       "Automate the SAP transaction VA01 | High | 10.5 min",
                       "Generate the document Weekly Report from a template | Medium | 5.0 min",
                       "Stop re-keying data between Google Chrome and Microsoft Excel | Medium | "
                       "2.4 min"}));
  run();
  EXPECT_EQ(titles(), first);
}

TEST_F(RecommendDb, DeepDiveAnswersAreFoldedInAndKeepTheirRecommendation) {
  add_three_patterns();
  run();
  const auto week1 = rows();
  answer("How many times a day do you run VA01?", "about 20");
  answer("Is the editing repetitive, the same sections filled in each time?",
         "No, it is different every week");

  // Answers count only in the deep-dive weeks.
  EXPECT_NE(run().find("3 unchanged"), std::string::npos);
  write_config("deepdive");
  const std::string out = run();
  EXPECT_NE(out.find("  Deep-dive weeks: folding in 2 answered discovery note(s)."),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  - Dropped after the client's answers: Generate the document Weekly "
                     "Report from a template"),
            std::string::npos)
      << out;
  auto week2 = rows();
  ASSERT_EQ(week2.size(), 2u);
  EXPECT_EQ(week2[0][0], week1[0][0]);
  const std::string text = store::value_text(week2[0][6]);
  EXPECT_TRUE(
      text.ends_with("Week 2: the client's answers replaced the estimates: 20.0 "
                     "runs/day (was 7.5)."))
      << text;
  EXPECT_EQ(store::value_text(week2[0][4]), "28.0 min");
  // Answers are the client's words: they stay, also for the dropped recommendation.
  EXPECT_EQ(
      store::query(db_, "SELECT COUNT(*) FROM discovery_notes WHERE answer IS NOT NULL")[0][0],
      store::Value(std::int64_t{2}));
  EXPECT_NE(run().find("2 unchanged, 0 removed"), std::string::npos);

  // A changed answer brings the dropped one back under its old id.
  answer("Is the editing repetitive, the same sections filled in each time?", "Yes");
  run();
  week2 = rows();
  ASSERT_EQ(week2.size(), 3u);
  EXPECT_EQ(week2[1][0], week1[1][0]);
  EXPECT_TRUE(store::value_text(week2[1][6])
                  .ends_with("Week 2: the client confirmed that the task is repetitive."));
}

TEST_F(RecommendDb, MissingPatternsTableOrToolTableFailsWithoutWriting) {
  store::execute(db_, "DROP TABLE patterns");
  const config::Settings settings = config::Settings::load_from(home_);
  RecommendRun r;
  r.settings = &settings;
  r.clock = &clock_;
  r.tool_table = KORVEL_TOOL_TABLE;
  r.pricing = KORVEL_PRICING;
  std::ostringstream out, err;
  EXPECT_EQ(run_recommend(r, out, err), RunOutcome::kFailed);
  EXPECT_EQ(err.str(),
            "Recommendation step failed: patterns table not found — run korvel-patterns first.\n");
  store::create_table(db_, store::kPatternsTable);
  r.tool_table = home_ / "missing.json";
  std::ostringstream err2;
  EXPECT_EQ(run_recommend(r, out, err2), RunOutcome::kFailed);
  EXPECT_NE(err2.str().find("missing.json is missing or unreadable"), std::string::npos);
  EXPECT_TRUE(err2.str().ends_with("  Looked for the tool table at " +
                                   core::path_to_utf8(home_ / "missing.json") +
                                   "; give another with --tools FILE.\n"))
      << err2.str();
  EXPECT_FALSE(store::table_exists(db_, "recommendations"));
}

TEST_F(RecommendDb, AMissingPricingFileFailsWithoutWriting) {
  const config::Settings settings = config::Settings::load_from(home_);
  RecommendRun r;
  r.settings = &settings;
  r.clock = &clock_;
  r.tool_table = KORVEL_TOOL_TABLE;
  r.pricing = home_ / "missing-pricing.json";
  std::ostringstream out, err;
  EXPECT_EQ(run_recommend(r, out, err), RunOutcome::kFailed);
  EXPECT_EQ(err.str(), "Recommendation step failed: pricing table " +
                           core::path_to_utf8(home_ / "missing-pricing.json") +
                           " is missing or unreadable\n  Looked for the pricing table at " +
                           core::path_to_utf8(home_ / "missing-pricing.json") +
                           "; give another with --pricing FILE.\n");
  EXPECT_FALSE(store::table_exists(db_, "recommendations"));
}

TEST_F(RecommendDb, WithoutAKeyTheAiStepSaysWhyAndTheRulesWrite) {
  add_three_patterns();
  const std::string out = run(true);
  EXPECT_NE(out.find("  AI drafting skipped: ANTHROPIC_API_KEY is not configured. Set env var "
                     "ANTHROPIC_API_KEY on the consultant machine (or KEY in [ai] of " +
                     consultant_.string() + ")."),
            std::string::npos)
      << out;
  EXPECT_EQ(rows().size(), 3u);
}

TEST_F(RecommendDb, TheAiServiceDraftsTheProseOrTheRulesTextStays) {
  add_three_patterns();
  std::string answer = R"({"content": [{"type": "text", "text": "{\"r1\": \"Drafted one.\", )"
                       R"(\"r2\": \"Drafted two.\", \"r3\": \"Drafted three.\"}"}]})";
  testing::TestHttpServer server(
      [&](const testing::ReceivedRequest&) { return testing::Reply::json(200, answer); });
  std::ofstream(consultant_) << "[ai]\nURL = " << server.url("/v1/messages") << "\nTIMEOUT = 5\n";
  core::set_env("ANTHROPIC_API_KEY", "sk-live-9f8e7d");
  const std::string out = run(true);
  EXPECT_NE(out.find("  ✓ AI drafting: 3 text(s) drafted."), std::string::npos) << out;
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_EQ(out.find("sk-live-9f8e7d"), std::string::npos);
  auto texts = [&] {
    std::vector<std::string> t;
    for (const auto& r : rows()) t.push_back(store::value_text(r[6]));
    return t;
  };
  EXPECT_TRUE(
      texts()[0].starts_with("Automate the SAP transaction VA01. Drafted one. Estimated "
                             "saving: 7.5 runs/day"))
      << texts()[0];

  answer = "garbage";
  const std::string again = run(true);
  EXPECT_NE(again.find("  ⚠ AI drafting failed (the answer is not JSON) — deterministic text "
                       "kept."),
            std::string::npos)
      << again;
  EXPECT_NE(again.find("0 new, 3 updated"), std::string::npos) << again;
  EXPECT_TRUE(
      texts()[0].starts_with("Automate the SAP transaction VA01. The transaction VA01 is "
                             "run about 7.5 times a day"))
      << texts()[0];
  for (const auto& r : rows())
    for (size_t c = 1; c < r.size(); ++c)
      EXPECT_FALSE(std::holds_alternative<std::monostate>(r[c]));
}

// The data home is a copy of the client's: its config.ini must not choose where the
// consultancy's key is sent.
TEST_F(RecommendDb, TheClientsConfigNeverChoosesWhereTheAiKeyGoes) {
  add_three_patterns();
  testing::TestHttpServer server(
      [&](const testing::ReceivedRequest&) { return testing::Reply::json(200, "{}"); });
  write_config("initial", "[ai]\nURL = " + server.url("/v1/messages") + "\n");
  core::set_env("ANTHROPIC_API_KEY", "sk-live-9f8e7d");
  const std::string out = run(true);
  EXPECT_EQ(server.request_count(), 0u) << out;
  EXPECT_NE(out.find("  ⚠ config.ini [ai] URL of the data home is ignored"), std::string::npos)
      << out;
  EXPECT_NE(out.find("  AI drafting skipped: no service address"), std::string::npos) << out;
  EXPECT_EQ(out.find("sk-live-9f8e7d"), std::string::npos);
  EXPECT_EQ(rows().size(), 3u);
}

}  // namespace
}  // namespace korvel::recommend
