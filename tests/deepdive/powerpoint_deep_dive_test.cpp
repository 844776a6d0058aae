#include "deepdive/powerpoint_deep_dive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/text_file.h"
#include "deepdive/event_writer.h"
#include "module_fixture.h"
#include "platform/fake/fake_desktop.h"
#include "store/db.h"

namespace korvel::deepdive::powerpoint {
namespace {

using Rows = std::vector<std::string>;

TEST(PowerPointTitle, ParsesDeckAndSlideShowFlag) {
  struct Case {
    const char* title;
    std::optional<std::string> deck;
    bool show;
  } cases[] = {
      {"Q3.pptx - PowerPoint", "Q3.pptx", false},
      {"Q3.pptx - PowerPoint [Slide Show]", "Q3.pptx", true},
      {"PowerPoint Slide Show - [Q3.pptx]", "Q3.pptx", true},
      {"PowerPoint Slide Show - Q3.pptx", "PowerPoint Slide Show - Q3.pptx", true},
      // A deck whose name holds the words counts as being presented.
      {"Slideshow ideas.pptx - PowerPoint", "Slideshow ideas.pptx", true},
      {"PowerPoint", std::nullopt, false},
      {"", std::nullopt, false},
      {"powerpoint  slide show-[ Q4 deck.pptx ]  ", "Q4 deck.pptx", true},
      {"PowerPoint Slide Show - [a [b] c]", "a [b] c", true},
      {"Q3.pptx - Microsoft PowerPoint", "Q3.pptx", false},
      {"Microsoft PowerPoint", std::nullopt, false},
      {"PowerPoint [Slide Show]", std::nullopt, true},
      // The tag is cut whatever its spacing, but only "slide show" or "slideshow" set the flag.
      {"  Q3.pptx - PowerPoint [slide  SHOW]  ", "Q3.pptx", false},
      {"Q3.pptx - PowerPoint [SlideShow]", "Q3.pptx", true},
      {"Q3.pptx - POWERPOINT", "Q3.pptx - POWERPOINT", false},
      {"A - PowerPoint - PowerPoint", "A - PowerPoint", false},
      {"Übersicht.pptx - PowerPoint", "Übersicht.pptx", false},
  };
  for (const auto& c : cases) {
    const PowerPointTitle parsed = parse_pp_title(c.title);
    EXPECT_EQ(parsed.deck_name, c.deck) << c.title;
    EXPECT_EQ(parsed.in_slideshow, c.show) << c.title;
    const PowerPointState state = get_active_pp_state(c.title);
    EXPECT_EQ(state.deck_name, c.deck);
    EXPECT_EQ(state.raw_title, c.title);
  }
}

TEST(PowerPointTitle, RecognisesPowerPointWindows) {
  EXPECT_TRUE(is_powerpoint_active("Q3.pptx - PowerPoint"));
  EXPECT_TRUE(is_powerpoint_active("PowerPoint Slide Show - [Q3.pptx]"));
  EXPECT_TRUE(is_powerpoint_active("Why PowerPoint? - Notes"));
  EXPECT_FALSE(is_powerpoint_active("Q3.pptx - powerpoint"));
  EXPECT_FALSE(is_powerpoint_active(""));
}

TEST(PowerPointCom, LookupGivesDeckAndSlideOrNothing) {
  core::FakeClock clock;
  platform::fake::FakeDesktop desktop(clock);
  desktop.set_powerpoint(platform::PowerPointView{"Q3.pptx", 4});
  PowerPointComResult r = get_pp_via_com(desktop.com(), true);
  EXPECT_EQ(r.deck_name, "Q3.pptx");
  EXPECT_EQ(r.slide_number, 4);
  // Not asked when COM is unusable.
  r = get_pp_via_com(desktop.com(), false);
  EXPECT_FALSE(r.deck_name);
  EXPECT_FALSE(r.slide_number);
  // Slide 0 counts as none.
  desktop.set_powerpoint(platform::PowerPointView{"Q3.pptx", 0});
  r = get_pp_via_com(desktop.com(), true);
  EXPECT_EQ(r.deck_name, "Q3.pptx");
  EXPECT_FALSE(r.slide_number);
  desktop.set_powerpoint(std::nullopt);
  r = get_pp_via_com(desktop.com(), true);
  EXPECT_FALSE(r.deck_name);
}

// A PowerPoint module run on a fake desktop against a real database file.
struct Session : testing::ModuleFixture {
  struct Step {
    double at;
    std::function<void()> action;
  };
  std::vector<Step> steps;
  double elapsed = 0.0;

  // From `when` seconds after the start, `title` is in front and COM shows `deck`/`slide`.
  void at(double when, std::string title, std::optional<std::string> deck = std::nullopt,
          std::optional<int> slide = std::nullopt) {
    steps.push_back({when, [this, title, deck, slide] {
                       desktop.set_focus(title, "POWERPNT.EXE");
                       if (deck) {
                         desktop.set_powerpoint(platform::PowerPointView{*deck, slide});
                       } else {
                         desktop.set_powerpoint(std::nullopt);
                       }
                     }});
  }
  void apply() {
    for (auto& s : steps) {
      if (s.action && s.at <= elapsed + 1e-9) {
        s.action();
        s.action = nullptr;
      }
    }
  }
  void stop_at(double when) {
    clock.on_sleep([this, when](double seconds) {
      elapsed += seconds;
      apply();
      if (elapsed >= when - 1e-9) stop.set();
    });
  }
  // Runs the thread entry; the stop flag is set `when` seconds after the start.
  void thread(double when) {
    apply();
    stop_at(when);
    EXPECT_EQ(module_entry().run_threaded(ctx, stop).reason(), "");
  }
  Rows rows(const std::string& columns = "event_type, presentation, slide_number, detail") {
    return testing::rows_as_text(ctx.db_path,
                                 "SELECT " + columns + " FROM powerpoint_events ORDER BY id");
  }
};

TEST(PowerPointDeepDive, SlideChangesWriteDwellAndSwitchAndCountRevisits) {
  Session r;
  r.at(0, "Q3.pptx - PowerPoint", "Q3.pptx", 3);
  r.at(5, "Q3.pptx - PowerPoint", "Q3.pptx", 4);
  r.at(6.5, "Q3.pptx - PowerPoint", "Q3.pptx", 3);  // slide 4 held 1.5 s
  r.at(9, "Inbox - Outlook");
  r.thread(10);
  EXPECT_EQ(
      r.rows("timestamp, event_type, presentation, slide_number, detail"),
      (Rows{
          "2024-03-04T09:00:00|session_start|NULL|NULL|NULL",
          "2024-03-04T09:00:00|deck_open|Q3.pptx|NULL|{\"visit_count\": 1}",
          "2024-03-04T09:00:05|slide_dwell|Q3.pptx|3|{\"dwell_seconds\": 5.0, \"visit_number\": 1}",
          "2024-03-04T09:00:05|slide_switch|Q3.pptx|4|{\"from_slide\": 3, \"to_slide\": 4}",
          "2024-03-04T09:00:06.500000|slide_switch|Q3.pptx|3|{\"from_slide\": 4, \"to_slide\": 3}",
          "2024-03-04T09:00:09|slide_dwell|Q3.pptx|3|{\"dwell_seconds\": 2.5, \"visit_number\": 2, "
          "\"session_end\": true}",
          "2024-03-04T09:00:09|deck_close|Q3.pptx|NULL|{\"duration_seconds\": 9.0, "
          "\"session_end\": "
          "true}",
          "2024-03-04T09:00:09|session_summary|NULL|NULL|{\"duration_seconds\": 9.0, "
          "\"slideshow_seconds\": 0.0, \"edit_seconds\": 9.0, \"decks_seen_count\": 1}"}));
  EXPECT_NE(std::find(r.lines.begin(), r.lines.end(),
                      "[09:00:05] PPT | slide_switch | deck=Q3.pptx | slide=4"),
            r.lines.end());
  EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "[09:00:00] PPT | deck_open | deck=Q3.pptx"),
            r.lines.end());
  EXPECT_EQ(r.lines.front(), "PowerPoint deep-dive table ready.");
}

TEST(PowerPointDeepDive, DeckChangeClosesSwitchesOpensThenDwellsTheOldSlide) {
  Session r;
  r.at(0, "Q3.pptx - PowerPoint", "Q3.pptx", 2);
  r.at(10, "Q4.pptx - PowerPoint", "Q4.pptx", 1);
  r.at(11, "Desktop");
  r.thread(12);
  EXPECT_EQ(r.rows(),
            (Rows{"session_start|NULL|NULL|NULL", "deck_open|Q3.pptx|NULL|{\"visit_count\": 1}",
                  "deck_close|Q3.pptx|NULL|{\"duration_seconds\": 10.0}",
                  "deck_switch|Q4.pptx|NULL|{\"from_deck\": \"Q3.pptx\", \"to_deck\": \"Q4.pptx\"}",
                  "deck_open|Q4.pptx|NULL|{\"visit_count\": 1}",
                  "slide_dwell|Q3.pptx|2|{\"dwell_seconds\": 10.0, \"visit_number\": 1}",
                  "deck_close|Q4.pptx|NULL|{\"duration_seconds\": 1.0, \"session_end\": true}",
                  "session_summary|NULL|NULL|{\"duration_seconds\": 11.0, \"slideshow_seconds\": "
                  "0.0, \"edit_seconds\": 11.0, \"decks_seen_count\": 2}"}));
}

TEST(PowerPointDeepDive, SlideShowFromTheTitleSplitsPresentingFromEditingWithoutCom) {
  Session r;
  r.desktop.set_com_available(false);
  r.at(0, "Q3.pptx - PowerPoint", "Ignored.pptx", 9);
  r.at(4, "PowerPoint Slide Show - [Q3.pptx]", "Ignored.pptx", 9);
  r.at(10, "Q3.pptx - PowerPoint", "Ignored.pptx", 9);
  r.at(12, "Desktop");
  r.thread(13);
  // No COM: decks from the title only and no slide rows at all.
  EXPECT_EQ(r.rows(),
            (Rows{"session_start|NULL|NULL|NULL", "deck_open|Q3.pptx|NULL|{\"visit_count\": 1}",
                  "presentation_mode_enter|Q3.pptx|NULL|NULL",
                  "presentation_mode_exit|Q3.pptx|NULL|{\"duration_seconds\": 6.0}",
                  "deck_close|Q3.pptx|NULL|{\"duration_seconds\": 12.0, \"session_end\": true}",
                  "session_summary|NULL|NULL|{\"duration_seconds\": 12.0, \"slideshow_seconds\": "
                  "6.0, \"edit_seconds\": 6.0, \"decks_seen_count\": 1}"}));
}

TEST(PowerPointDeepDive, DeckNamedSlideshowIdeasCountsAsPresentedForTheWholeStay) {
  Session r;
  r.at(0, "Slideshow ideas.pptx - PowerPoint", "Slideshow ideas.pptx", 1);
  r.at(5, "Desktop");
  r.thread(6);
  EXPECT_EQ(
      r.rows(),
      (Rows{"session_start|NULL|NULL|NULL",
            "deck_open|Slideshow ideas.pptx|NULL|{\"visit_count\": 1}",
            "presentation_mode_enter|Slideshow ideas.pptx|NULL|NULL",
            "presentation_mode_exit|Slideshow ideas.pptx|NULL|{\"duration_seconds\": 5.0}",
            "slide_dwell|Slideshow ideas.pptx|1|{\"dwell_seconds\": 5.0, \"visit_number\": 1, "
            "\"session_end\": true}",
            "deck_close|Slideshow ideas.pptx|NULL|{\"duration_seconds\": 5.0, "
            "\"session_end\": true}",
            "session_summary|NULL|NULL|{\"duration_seconds\": 5.0, \"slideshow_seconds\": "
            "5.0, \"edit_seconds\": 0.0, \"decks_seen_count\": 1}"}));
}

TEST(PowerPointDeepDive, APollWithoutSlideEndsTheStayAndTheReturnIsANewVisit) {
  Session r;
  r.at(0, "Q3.pptx - PowerPoint", "Q3.pptx", 3);
  r.at(2, "Q3.pptx - PowerPoint", "Q3.pptx", std::nullopt);  // exactly the minimum on slide 3
  r.at(2.5, "Q3.pptx - PowerPoint", "Q3.pptx", 3);
  r.at(4.5, "Desktop");
  r.thread(5);
  EXPECT_EQ(r.rows(),
            (Rows{"session_start|NULL|NULL|NULL", "deck_open|Q3.pptx|NULL|{\"visit_count\": 1}",
                  "slide_dwell|Q3.pptx|3|{\"dwell_seconds\": 2.0, \"visit_number\": 1}",
                  // Back on slide 3: a second visit, no switch.
                  "slide_dwell|Q3.pptx|3|{\"dwell_seconds\": 2.0, \"visit_number\": 2, "
                  "\"session_end\": true}",
                  "deck_close|Q3.pptx|NULL|{\"duration_seconds\": 4.5, \"session_end\": true}",
                  "session_summary|NULL|NULL|{\"duration_seconds\": 4.5, \"slideshow_seconds\": "
                  "0.0, \"edit_seconds\": 4.5, \"decks_seen_count\": 1}"}));
}

TEST(PowerPointDeepDive, ComLossSwitchesBetweenNameFormsAndDeckVisitsRiseOnReturn) {
  Session r;
  r.at(0, "Q3 - PowerPoint", "Q3.pptx", 1);
  r.at(3, "Q3 - PowerPoint");  // COM no longer answers
  r.at(4, "Desktop");
  r.at(5, "Q3 - PowerPoint");
  r.at(5.5, "Desktop");
  r.thread(6);
  EXPECT_EQ(r.rows(),
            (Rows{"session_start|NULL|NULL|NULL", "deck_open|Q3.pptx|NULL|{\"visit_count\": 1}",
                  "deck_close|Q3.pptx|NULL|{\"duration_seconds\": 3.0}",
                  "deck_switch|Q3|NULL|{\"from_deck\": \"Q3.pptx\", \"to_deck\": \"Q3\"}",
                  "deck_open|Q3|NULL|{\"visit_count\": 1}",
                  "slide_dwell|Q3.pptx|1|{\"dwell_seconds\": 3.0, \"visit_number\": 1}",
                  "deck_close|Q3|NULL|{\"duration_seconds\": 1.0, \"session_end\": true}",
                  "session_summary|NULL|NULL|{\"duration_seconds\": 4.0, \"slideshow_seconds\": "
                  "0.0, \"edit_seconds\": 4.0, \"decks_seen_count\": 2}",
                  // A stay of one poll: the deck is closed however short, and reopened counted.
                  "session_start|NULL|NULL|NULL", "deck_open|Q3|NULL|{\"visit_count\": 2}",
                  "deck_close|Q3|NULL|{\"duration_seconds\": 0.5, \"session_end\": true}",
                  "session_summary|NULL|NULL|{\"duration_seconds\": 0.5, \"slideshow_seconds\": "
                  "0.0, \"edit_seconds\": 0.5, \"decks_seen_count\": 1}"}));
}

TEST(PowerPointDeepDive, ShowWithoutAnyDeckIsFollowedWithANullDeckAndQuitClosesIt) {
  Session r;
  r.at(0, "Q3.pptx - PowerPoint", "Q3.pptx", 2);
  r.at(1, "PowerPoint [Slide Show]");  // neither COM nor the title names a deck
  r.thread(3);                         // Quit while presenting
  EXPECT_EQ(r.rows(),
            (Rows{"session_start|NULL|NULL|NULL", "deck_open|Q3.pptx|NULL|{\"visit_count\": 1}",
                  "presentation_mode_enter|NULL|NULL|NULL",
                  // Closing: the show ends with the deck tracker's deck; the slide and deck
                  // stayed current.
                  "presentation_mode_exit|Q3.pptx|NULL|{\"duration_seconds\": 2.0}",
                  "slide_dwell|Q3.pptx|2|{\"dwell_seconds\": 3.0, \"visit_number\": 1, "
                  "\"session_end\": true}",
                  "deck_close|Q3.pptx|NULL|{\"duration_seconds\": 3.0, \"session_end\": true}",
                  "session_summary|NULL|NULL|{\"duration_seconds\": 3.0, \"slideshow_seconds\": "
                  "2.0, \"edit_seconds\": 1.0, \"decks_seen_count\": 1}"}));
}

TEST(PowerPointDeepDive, SlideDwellIsWrittenFromExactlyTheMinimum) {
  struct Case {
    double dwell;
    bool written;
  } cases[] = {{1.9, false}, {2.0, true}, {2.1, true}};
  for (const auto& c : cases) {
    for (bool flush : {false, true}) {
      Session r;
      init_powerpoint_table(r.ctx);
      SlideTracker slides(r.ctx);
      slides.update(std::string("Q3.pptx"), 1);
      r.clock.advance(c.dwell);
      if (flush) {
        slides.pp_closed();
      } else {
        slides.update(std::string("Q3.pptx"), 2);
      }
      const Rows rows = r.rows("event_type");
      EXPECT_EQ(std::count(rows.begin(), rows.end(), "slide_dwell"), c.written ? 1 : 0)
          << c.dwell << " flush " << flush;
      // The switch is written either way.
      EXPECT_EQ(std::count(rows.begin(), rows.end(), "slide_switch"), flush ? 0 : 1);
    }
  }
}

TEST(PowerPointDeepDive, StandaloneBannerStopLinesAndErrorPath) {
  for (bool available : {true, false}) {
    Session r;
    r.desktop.set_com_available(available);
    r.at(0, "Q3.pptx - PowerPoint", "Q3.pptx", 1);
    r.apply();
    r.stop_at(2.0);
    EXPECT_EQ(module_entry().run(r.ctx, r.stop), StandaloneEnd::kInterrupted);
    const Rows want_start{
        "",
        "Korvel PowerPoint Deep-Dive starting...",
        "Monitoring PowerPoint activity \u2014 no slide content captured.",
        std::string("COM enrichment: ") + (available ? "available" : "unavailable"),
        "Press Ctrl+C to stop.",
        "",
        "PowerPoint deep-dive table ready."};
    ASSERT_GE(r.lines.size(), want_start.size());
    EXPECT_EQ(Rows(r.lines.begin(), r.lines.begin() + want_start.size()), want_start);
    auto stop_line =
        std::find(r.lines.begin(), r.lines.end(), "PowerPoint deep-dive stopped by user.");
    ASSERT_NE(stop_line, r.lines.end());
    EXPECT_EQ(*(stop_line - 1), "");
    // The closing rows follow the stop line.
    EXPECT_EQ(r.lines.back().substr(11), "PPT | session_summary");
    const Rows with_com{"session_start", "deck_open", "slide_dwell", "deck_close",
                        "session_summary"};
    const Rows without_com{"session_start", "deck_open", "deck_close", "session_summary"};
    EXPECT_EQ(r.rows("event_type"), available ? with_com : without_com);
  }
  {
    Session r;
    r.at(0, "Q3.pptx - PowerPoint [Slide Show]", "Q3.pptx", 1);
    r.apply();
    r.clock.on_sleep([&r](double s) {
      r.elapsed += s;
      if (r.elapsed >= 1.0) r.desktop.fail_focus(true);
    });
    EXPECT_EQ(module_entry().run(r.ctx, r.stop), StandaloneEnd::kFailureReported);
    EXPECT_NE(std::find(r.lines.begin(), r.lines.end(),
                        "PowerPoint deep-dive error: foreground window cannot be read"),
              r.lines.end());
    EXPECT_EQ(r.rows("event_type"),
              (Rows{"session_start", "deck_open", "presentation_mode_enter",
                    "presentation_mode_exit", "deck_close", "session_summary"}));
  }
}

}  // namespace
}  // namespace korvel::deepdive::powerpoint
