#include "deepdive/word_deep_dive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "core/text_file.h"
#include "deepdive/event_writer.h"
#include "module_fixture.h"
#include "platform/fake/fake_desktop.h"
#include "store/db.h"

namespace korvel::deepdive::word {
namespace {

TEST(WordTitle, ParsesNameAndMode) {
  struct Case {
    const char* title;
    std::optional<std::string> doc;
    const char* mode;
  } cases[] = {
      {"Report.docx - Word", "Report.docx", "editing"},
      {"Report.docx - Word [Compatibility Mode]", "Report.docx", "compatibility"},
      {"Report.docx - Word [Read-Only]", "Report.docx", "read_only"},
      {"Report.docx - Word [Protected View]", "Report.docx", "read_only"},
      {"Report.docx - Word [Draft]", "Report.docx", "editing"},
      {"Word", std::nullopt, "editing"},
      {"Report.docx [Read-Only] - Word", "Report.docx [Read-Only]", "editing"},
      {"", std::nullopt, "unknown"},
      {"Notes.doc - Microsoft Word", "Notes.doc", "editing"},
      {"Notes.doc - Microsoft Word [Compatibility Mode]  ", "Notes.doc", "compatibility"},
      {"Microsoft Word", std::nullopt, "editing"},
      {"Word [Read Only]", std::nullopt, "read_only"},
      // Only one ending is removed.
      {"A - Word - Word", "A - Word", "editing"},
      // No white space before the bracket: not a tag.
      {"Report.docx - Word[Read-Only]", "Report.docx - Word[Read-Only]", "editing"},
      // Empty brackets are not a tag.
      {"Report.docx - Word []", "Report.docx - Word []", "editing"},
      {"Résumé – final.docx - Word [Read-Only]", "Résumé – final.docx", "read_only"},
  };
  for (const auto& c : cases) {
    const WordTitle parsed = parse_word_title(c.title);
    EXPECT_EQ(parsed.document_name, c.doc) << c.title;
    EXPECT_EQ(parsed.mode, c.mode) << c.title;
    const WordState state = get_active_word_state(c.title);
    EXPECT_EQ(state.document_name, c.doc);
    EXPECT_EQ(state.raw_title, c.title);
  }
}

TEST(WordTitle, RecognisesWordWindows) {
  struct Case {
    const char* title;
    bool word;
  } cases[] = {
      {"Report.docx - Word", true},
      {"Report.docx - Microsoft Word", true},
      {"Word", true},
      {"  Microsoft Word  ", true},
      {"Report.docx - Word [Read-Only]", true},
      {"Report.docx - Microsoft Word [Compatibility Mode]", true},
      // Another program whose title ends the same way counts as Word.
      {"Crossword - Word", true},
      {"", false},
      {"Report.docx - word", false},
      {"WordPad", false},
      {"Report.docx - Word ", false},
      {"Document1 - Notepad", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_word_active(c.title), c.word) << c.title;
}

// A Word module run on a fake desktop against a real database file.
struct Session : testing::ModuleFixture {
  struct Step {
    double at;
    std::function<void()> action;
  };
  std::vector<Step> steps;
  double elapsed = 0.0;

  // From `at` seconds after the start, `title` is in front (and COM names `com`).
  void at(double when, std::string title, std::optional<std::string> com = std::nullopt) {
    steps.push_back({when, [this, title, com] {
                       desktop.set_focus(title, "WINWORD.EXE");
                       desktop.set_word(com);
                     }});
  }
  void at(double when, std::function<void()> action) { steps.push_back({when, std::move(action)}); }
  void apply() {
    for (auto& s : steps) {
      if (s.action && s.at <= elapsed + 1e-9) {
        s.action();
        s.action = nullptr;
      }
    }
  }
  // Runs the thread entry; the stop flag is set `stop_at` seconds after the start.
  void thread(double stop_at) {
    apply();
    clock.on_sleep([this, stop_at](double seconds) {
      elapsed += seconds;
      apply();
      if (elapsed >= stop_at - 1e-9) stop.set();
    });
    run_capture_thread_entry();
  }
  void run_capture_thread_entry() {
    EXPECT_EQ(module_entry().run_threaded(ctx, stop).reason(), "");
  }

  std::vector<std::string> rows(const std::string& columns = "event_type, document_name, detail") {
    return testing::rows_as_text(ctx.db_path,
                                 "SELECT " + columns + " FROM word_events ORDER BY id");
  }
};

using Rows = std::vector<std::string>;

TEST(WordDeepDive, DocumentSwitchWritesDwellSwitchAndOpenWithTimestamps) {
  Session r;
  r.at(0, "Report.docx - Word");
  r.at(10, "Plan.docx - Word");
  r.at(12, "Inbox - Outlook");
  r.thread(13);
  EXPECT_EQ(
      r.rows("timestamp, event_type, document_name, detail"),
      (Rows{"2024-03-04T09:00:00|session_start|NULL|NULL",
            "2024-03-04T09:00:00|doc_open|Report.docx|{\"mode\": \"editing\", \"visit_count\": 1}",
            "2024-03-04T09:00:10|doc_dwell|Report.docx|{\"dwell_seconds\": 10.0, \"mode\": "
            "\"editing\", \"visit_number\": 1}",
            "2024-03-04T09:00:10|doc_switch|Plan.docx|{\"from_doc\": \"Report.docx\", "
            "\"to_doc\": \"Plan.docx\"}",
            "2024-03-04T09:00:10|doc_open|Plan.docx|{\"mode\": \"editing\", \"visit_count\": 1}",
            // Plan.docx stayed 2.0 s: below the minimum, no final dwell.
            "2024-03-04T09:00:12|session_summary|NULL|{\"duration_seconds\": 12.0, "
            "\"docs_seen_count\": 2, \"switch_count\": 1, \"paste_events\": 1, "
            "\"paste_heavy\": false}"}));
  // Console lines carry the tag, the event and the document.
  EXPECT_NE(
      std::find(r.lines.begin(), r.lines.end(), "[09:00:10] WORD | doc_switch | doc=Plan.docx"),
      r.lines.end());
  EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "[09:00:00] WORD | session_start"),
            r.lines.end());
  EXPECT_EQ(r.lines.front(), "Word deep-dive table ready.");
}

TEST(WordDeepDive, ModeChangeOnTheSameDocumentEndsTheStayWithoutSwitchOrOpen) {
  Session r;
  r.at(0, "Report.docx - Word");
  r.at(4, "Report.docx - Word [Read-Only]");
  r.at(6, "Plan.docx - Word");
  r.at(7, "Report.docx - Word");
  r.at(8, "Desktop");
  r.thread(9);
  EXPECT_EQ(
      r.rows(),
      (Rows{"session_start|NULL|NULL",
            "doc_open|Report.docx|{\"mode\": \"editing\", \"visit_count\": 1}",
            "doc_dwell|Report.docx|{\"dwell_seconds\": 4.0, \"mode\": \"editing\", "
            "\"visit_number\": 1}",
            // The read-only stay lasted 2.0 s: no dwell; its visit still counted.
            "doc_switch|Plan.docx|{\"from_doc\": \"Report.docx\", \"to_doc\": \"Plan.docx\"}",
            "doc_open|Plan.docx|{\"mode\": \"editing\", \"visit_count\": 1}",
            "doc_switch|Report.docx|{\"from_doc\": \"Plan.docx\", \"to_doc\": \"Report.docx\"}",
            "doc_open|Report.docx|{\"mode\": \"editing\", \"visit_count\": 3}",
            "session_summary|NULL|{\"duration_seconds\": 8.0, \"docs_seen_count\": 2, "
            "\"switch_count\": 2, \"paste_events\": 1, \"paste_heavy\": false}"}));
}

TEST(WordDeepDive, StartScreenKeepsTheCurrentDocumentRunning) {
  Session r;
  r.at(0, "Word");
  r.at(2, "Report.docx - Word");
  r.at(3, "Word");
  r.at(6, "Report.docx - Word");
  r.thread(7);
  // The start screen neither opens nor closes anything; Report.docx runs from 2 s to the end.
  EXPECT_EQ(r.rows(),
            (Rows{"session_start|NULL|NULL",
                  "doc_open|Report.docx|{\"mode\": \"editing\", \"visit_count\": 1}",
                  "doc_dwell|Report.docx|{\"dwell_seconds\": 5.0, \"mode\": \"editing\", "
                  "\"visit_number\": 1, \"session_end\": true}",
                  "session_summary|NULL|{\"duration_seconds\": 7.0, \"docs_seen_count\": 1, "
                  "\"switch_count\": 0, \"paste_events\": 1, \"paste_heavy\": false}"}));
}

TEST(WordDeepDive, ComNameWinsOverTheTitleAndItsLossSwitchesForms) {
  Session r;
  r.at(0, "Document1 - Word", "Q3 report.docx");
  r.at(1, "Word", "Q3 report.docx");
  // COM no longer answers; the title shows the name without its extension.
  r.at(4, "Q3 report - Word", std::nullopt);
  r.at(5, "Explorer");
  r.thread(6);
  EXPECT_EQ(
      r.rows(),
      (Rows{"session_start|NULL|NULL",
            "doc_open|Q3 report.docx|{\"mode\": \"editing\", \"visit_count\": 1}",
            "doc_dwell|Q3 report.docx|{\"dwell_seconds\": 4.0, \"mode\": \"editing\", "
            "\"visit_number\": 1}",
            "doc_switch|Q3 report|{\"from_doc\": \"Q3 report.docx\", \"to_doc\": \"Q3 report\"}",
            "doc_open|Q3 report|{\"mode\": \"editing\", \"visit_count\": 1}",
            "session_summary|NULL|{\"duration_seconds\": 5.0, \"docs_seen_count\": 2, "
            "\"switch_count\": 1, \"paste_events\": 1, \"paste_heavy\": false}"}));
}

TEST(WordDeepDive, UnavailableComUsesTheTitleOnlyAndAnEmptyComNameIsIgnored) {
  for (bool available : {false, true}) {
    Session r;
    r.desktop.set_com_available(available);
    // Unavailable: the COM answer is never asked for; available: an empty name counts as none.
    r.at(0, "Report.docx - Word", available ? std::optional<std::string>("") : "Other.docx");
    r.at(1, "Desktop");
    r.thread(2);
    EXPECT_EQ(r.rows("event_type, document_name")[1], "doc_open|Report.docx") << available;
  }
}

TEST(WordDeepDive, ClipboardChangesCountPerSessionAndMarkPasteHeavyFromFive) {
  struct Case {
    int copies;  // besides the first poll's change
    int paste_events;
    bool heavy;
  } cases[] = {{3, 4, false}, {4, 5, true}};
  for (const auto& c : cases) {
    Session r;
    r.at(0, "Report.docx - Word");
    for (int i = 0; i < c.copies; ++i) r.at(1 + i, [&r] { r.desktop.copy_text("x"); });
    // Two copies between the same two polls count once.
    r.at(1, [&r] { r.desktop.copy_text("y"); });
    r.at(10, "Desktop");
    // A copy made elsewhere counts once at the first poll of the next stay.
    r.at(11, [&r] { r.desktop.copy_text("z"); });
    r.at(12, "Report.docx - Word");
    r.at(13, "Desktop");
    r.thread(14);
    const Rows rows = r.rows("event_type, detail");
    std::vector<std::string> summaries;
    for (const auto& row : rows) {
      if (row.rfind("session_summary", 0) == 0) summaries.push_back(row);
    }
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_NE(summaries[0].find("\"paste_events\": " + std::to_string(c.paste_events) +
                                ", \"paste_heavy\": " + (c.heavy ? "true" : "false")),
              std::string::npos)
        << summaries[0];
    EXPECT_NE(summaries[1].find("\"paste_events\": 1, \"paste_heavy\": false"), std::string::npos)
        << summaries[1];
  }
}

TEST(WordDeepDive, QuitWhileWordIsInFrontClosesAndQuitElsewhereWritesNothing) {
  {
    Session r;
    r.at(0, "Report.docx - Word");
    r.thread(3);  // stop after exactly the minimum dwell
    EXPECT_EQ(r.rows(),
              (Rows{"session_start|NULL|NULL",
                    "doc_open|Report.docx|{\"mode\": \"editing\", \"visit_count\": 1}",
                    "doc_dwell|Report.docx|{\"dwell_seconds\": 3.0, \"mode\": \"editing\", "
                    "\"visit_number\": 1, \"session_end\": true}",
                    "session_summary|NULL|{\"duration_seconds\": 3.0, \"docs_seen_count\": 1, "
                    "\"switch_count\": 0, \"paste_events\": 1, \"paste_heavy\": false}"}));
  }
  {
    Session r;
    r.at(0, "Report.docx - Word");
    r.at(0.5, "Desktop");
    r.thread(3);
    // A single poll: start and summary, no dwell.
    EXPECT_EQ(r.rows("event_type, detail"),
              (Rows{"session_start|NULL", "doc_open|{\"mode\": \"editing\", \"visit_count\": 1}",
                    "session_summary|{\"duration_seconds\": 0.5, \"docs_seen_count\": 1, "
                    "\"switch_count\": 0, \"paste_events\": 1, \"paste_heavy\": false}"}));
  }
}

// The tracker on its own, at the threshold and either side of it.
TEST(WordDeepDive, DocDwellIsWrittenFromExactlyTheMinimum) {
  struct Case {
    double dwell;
    bool written;
  } cases[] = {{2.9, false}, {3.0, true}, {3.1, true}};
  for (const auto& c : cases) {
    for (bool flush : {false, true}) {
      Session r;
      init_word_table(r.ctx);
      DocumentTracker docs(r.ctx);
      docs.update("A.docx", "editing");
      r.clock.advance(c.dwell);
      if (flush) {
        docs.word_closed();
        EXPECT_EQ(docs.current_doc(), "");
      } else {
        docs.update("B.docx", "editing");
      }
      const Rows rows = r.rows("event_type");
      EXPECT_EQ(std::count(rows.begin(), rows.end(), "doc_dwell"), c.written ? 1 : 0)
          << c.dwell << " flush " << flush;
    }
  }
}

TEST(WordDeepDive, StandaloneBannerStopLinesAndErrorPath) {
  for (bool available : {true, false}) {
    Session r;
    r.desktop.set_com_available(available);
    r.at(0, "Report.docx - Word");
    r.clock.on_sleep([&r](double s) {
      r.elapsed += s;
      if (r.elapsed >= 4.0) r.stop.set();
    });
    r.apply();
    EXPECT_EQ(module_entry().run(r.ctx, r.stop), StandaloneEnd::kInterrupted);
    const Rows want_start{
        "",
        "Korvel Word Deep-Dive starting...",
        "Monitoring Word activity \u2014 no document content captured.",
        std::string("COM enrichment: ") + (available ? "available" : "unavailable"),
        "Press Ctrl+C to stop.",
        "",
        "Word deep-dive table ready."};
    ASSERT_GE(r.lines.size(), want_start.size());
    EXPECT_EQ(Rows(r.lines.begin(), r.lines.begin() + want_start.size()), want_start);
    // Stop lines, then the closing rows.
    auto stop_line = std::find(r.lines.begin(), r.lines.end(), "Word deep-dive stopped by user.");
    ASSERT_NE(stop_line, r.lines.end());
    EXPECT_EQ(*(stop_line - 1), "");
    EXPECT_NE((stop_line + 1)->find("WORD | doc_dwell | doc=Report.docx"), std::string::npos);
    EXPECT_NE((stop_line + 2)->find("WORD | session_summary"), std::string::npos);
  }
  {
    // Any other failure is printed and the closing steps still run.
    Session r;
    r.at(0, "Report.docx - Word");
    r.apply();
    r.clock.on_sleep([&r](double s) {
      r.elapsed += s;
      if (r.elapsed >= 3.0) r.desktop.fail_focus(true);
    });
    EXPECT_EQ(module_entry().run(r.ctx, r.stop), StandaloneEnd::kFailureReported);
    const bool printed = std::any_of(r.lines.begin(), r.lines.end(), [](const std::string& l) {
      return l.rfind("Word deep-dive error: ", 0) == 0 && l.size() > 22;
    });
    EXPECT_TRUE(printed);
    EXPECT_EQ(r.rows("event_type"),
              (Rows{"session_start", "doc_open", "doc_dwell", "session_summary"}));
  }
}

}  // namespace
}  // namespace korvel::deepdive::word
