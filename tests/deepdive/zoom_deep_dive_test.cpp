#include "deepdive/zoom_deep_dive.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/text_file.h"
#include "deepdive/event_writer.h"
#include "module_fixture.h"
#include "platform/fake/fake_desktop.h"
#include "platform/platform_error.h"
#include "store/db.h"

namespace korvel::deepdive::zoom {
namespace {

const std::string kExcel = "Budget.xlsx - Excel";
const std::vector<std::string> kHome = {"Zoom"};
const std::vector<std::string> kMeeting = {"Zoom Meeting", kExcel};

struct Zoom : testing::ModuleFixture {
  struct Poll {
    std::vector<std::string> windows;  // visible titles
    std::string front;
  };

  std::vector<Poll> script;
  size_t poll = 0;

  // `polls` polls with these windows visible and `front` in front (the first window when
  // empty).
  Zoom& then(const std::vector<std::string>& windows, int polls = 1, std::string front = "") {
    if (front.empty()) front = windows.empty() ? kExcel : windows.front();
    for (int i = 0; i < polls; ++i) script.push_back({windows, front});
    return *this;
  }
  Zoom& away(int polls = 1) { return then({kExcel}, polls); }

  void show(const Poll& p) {
    desktop.set_focus(p.front, "Zoom.exe");
    desktop.set_windows(p.windows);
  }

  // Plays the script, one state per 1.0 s poll, and sets the stop flag during the sleep after
  // the last one.
  void play(bool standalone = false) {
    show(script.at(0));
    clock.on_sleep([this](double seconds) {
      EXPECT_EQ(seconds, 1.0);
      ++poll;
      if (poll < script.size()) {
        show(script[poll]);
      } else {
        stop.set();
      }
    });
    if (standalone) {
      EXPECT_EQ(module_entry().run(ctx, stop), StandaloneEnd::kInterrupted);
    } else {
      EXPECT_EQ(module_entry().run_threaded(ctx, stop).reason(), "");
    }
  }

  // "event_type|detail" per row (timestamp first when asked), NULL for SQL NULL.
  std::vector<std::string> rows(bool with_time = false) {
    std::vector<std::string> out;
    for (const auto& row : store::query(
             ctx.db_path, "SELECT timestamp, event_type, detail FROM zoom_events ORDER BY id")) {
      std::string text;
      for (size_t i = with_time ? 0 : 1; i < row.size(); ++i) {
        if (!text.empty()) text += "|";
        text += std::holds_alternative<std::monostate>(row[i]) ? "NULL" : store::value_text(row[i]);
      }
      out.push_back(text);
    }
    return out;
  }
};

TEST(ZoomTitles, WindowScanTakesOnlyFourFlags) {
  struct Case {
    std::vector<std::string> titles;
    ZoomScan scan;
  } cases[] = {
      {{}, {}},
      {{"Zoom Meeting"}, {true, false, false, false}},
      {{"Zoom Webinar"}, {true, false, false, true}},
      // The meeting window is recognised by its exact title only.
      {{"zoom meeting"}, {}},
      {{"Join Zoom Meeting - Browser"}, {}},
      {{"Zoom Meeting 40-Minutes"}, {}},
      {{"Presenter is sharing"}, {false, true, false, false}},
      {{"You are screen sharing"}, {false, true, false, false}},
      {{"Recording - Zoom"}, {false, false, true, false}},
      {{"Recording - Teams"}, {}},
      {{"", "Zoom"}, {}},
      {{"Zoom Meeting", "Anna IS SHARING", "zoom: RECORDING…", kExcel}, {true, true, true, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scan_zoom_windows(c.titles), c.scan) << ::testing::PrintToString(c.titles);
  }
}

TEST(ZoomTitles, ForegroundTest) {
  for (auto title : {"Zoom", "Zoom Meeting", "Zoom Webinar", "Zoom Cloud Meetings",
                     "Join Zoom Meeting - Browser", "Upcoming ZOOM WEBINAR - Calendar"}) {
    EXPECT_TRUE(is_zoom_foreground_title(title)) << title;
  }
  for (auto title :
       {"", "zoom", "Zoom Workplace", "Zoomed screenshot.png", " Zoom", kExcel.c_str()}) {
    EXPECT_FALSE(is_zoom_foreground_title(title)) << title;
  }
}

TEST(ZoomTitles, AFailedWindowWalkGivesNoFlags) {
  struct FailingWalk : platform::FocusSource {
    std::optional<platform::ForegroundWindow> foreground() override { return std::nullopt; }
    std::string foreground_title() override { return "Zoom Meeting"; }
    std::vector<std::string> visible_titles() override {
      throw platform::PlatformError("walk failed");
    }
  } focus;
  EXPECT_EQ(find_zoom_meeting_window(focus), ZoomScan{});
  EXPECT_TRUE(is_zoom_foreground(focus));
}

TEST(ZoomCapture, HomeWindowGivesASessionOnly) {
  Zoom z;
  z.away().then(kHome, 3).away(2).play();
  EXPECT_EQ(z.rows(true), (std::vector<std::string>{
                              "2024-03-04T09:00:01|session_start|NULL",
                              "2024-03-04T09:00:04|session_summary|{\"duration_seconds\": 3.0, "
                              "\"meeting_seconds\": 0.0, \"meeting_count\": 0}"}));
  EXPECT_EQ(z.lines, (std::vector<std::string>{"Zoom deep-dive table ready.",
                                               "[09:00:01] ZOOM | session_start",
                                               "[09:00:04] ZOOM | session_summary"}));
}

TEST(ZoomCapture, AMeetingWindowAnywhereKeepsZoomPresent) {
  struct Case {
    std::string window;
    const char* webinar;
  } cases[] = {{"Zoom Meeting", "false"}, {"Zoom Webinar", "true"}};
  for (const auto& c : cases) {
    Zoom z;
    // Another program is in front the whole time; the meeting window (maybe minimised) is
    // still visible.
    z.then({kExcel, c.window}, 40).away(2).play();
    EXPECT_EQ(z.rows(), (std::vector<std::string>{
                            "session_start|NULL",
                            std::string("meeting_enter|{\"meeting_number\": 1, \"is_webinar\": ") +
                                c.webinar + "}",
                            "meeting_exit|{\"duration_seconds\": 40.0, \"meeting_number\": 1}",
                            "session_summary|{\"duration_seconds\": 40.0, \"meeting_seconds\": "
                            "40.0, \"meeting_count\": 1}"}))
        << c.window;
  }
}

TEST(ZoomCapture, ABrowserTabIsPresenceWithoutAMeeting) {
  Zoom z;
  z.then({"Join Zoom Meeting - Browser"}, 45).away().play();
  EXPECT_EQ(z.rows(), (std::vector<std::string>{
                          "session_start|NULL",
                          "session_summary|{\"duration_seconds\": 45.0, \"meeting_seconds\": 0.0, "
                          "\"meeting_count\": 0}"}));
}

TEST(ZoomCapture, MeetingExitNeedsThirtySecondsButEveryMeetingIsNumbered) {
  struct Case {
    int seconds;
    bool exit_row;
  } cases[] = {{29, false}, {30, true}};
  for (const auto& c : cases) {
    Zoom z;
    z.then(kMeeting, c.seconds).then(kHome, 400).then(kMeeting, 2).play();
    std::vector<std::string> want{"session_start|NULL",
                                  "meeting_enter|{\"meeting_number\": 1, \"is_webinar\": false}"};
    if (c.exit_row) {
      want.push_back("meeting_exit|{\"duration_seconds\": 30.0, \"meeting_number\": 1}");
    }
    want.push_back("meeting_enter|{\"meeting_number\": 2, \"is_webinar\": false}");
    want.push_back(
        c.exit_row ? "session_summary|{\"duration_seconds\": 432.0, "
                     "\"meeting_seconds\": 30.0, \"meeting_count\": 2}"
                   : "session_summary|{\"duration_seconds\": " + std::to_string(c.seconds + 402) +
                         ".0, \"meeting_seconds\": 0.0, \"meeting_count\": 2}");
    EXPECT_EQ(z.rows(), want) << c.seconds;
  }
}

TEST(ZoomTrackers, BackToBackIsAGapStrictlyUnderFiveMinutes) {
  struct Case {
    double gap;
    std::string extra;
  } cases[] = {
      {0.0, ", \"back_to_back\": true, \"gap_seconds\": 0.0"},
      {299.9, ", \"back_to_back\": true, \"gap_seconds\": 299.9"},
      {299.96, ", \"back_to_back\": true, \"gap_seconds\": 300.0"},
      {300.0, ""},
      {300.1, ""},
  };
  for (const auto& c : cases) {
    Zoom z;
    init_zoom_table(z.ctx);
    MeetingTracker meetings(z.ctx);
    meetings.enter_meeting(false);
    z.clock.advance(600.0);
    meetings.exit_meeting();
    z.clock.advance(c.gap);
    meetings.enter_meeting(true);
    EXPECT_EQ(z.rows().back(),
              "meeting_enter|{\"meeting_number\": 2, \"is_webinar\": true" + c.extra + "}")
        << c.gap;
  }
}

TEST(ZoomCapture, AShortMeetingDoesNotMoveTheLastEnd) {
  struct Case {
    int offset;  // seconds from meeting A's end to meeting C's start
    std::string extra;
  } cases[] = {{360, ""}, {240, ", \"back_to_back\": true, \"gap_seconds\": 240.0"}};
  for (const auto& c : cases) {
    Zoom z;
    z.then(kMeeting, 600)             // A: 10 minutes
        .then(kHome, 100)             //
        .then(kMeeting, 20)           // too short to count as an end
        .then(kHome, c.offset - 120)  //
        .then(kMeeting, 30)           // C
        .away()
        .play();
    EXPECT_EQ(
        z.rows(),
        (std::vector<std::string>{
            "session_start|NULL", "meeting_enter|{\"meeting_number\": 1, \"is_webinar\": false}",
            "meeting_exit|{\"duration_seconds\": 600.0, \"meeting_number\": 1}",
            "meeting_enter|{\"meeting_number\": 2, \"is_webinar\": false, "
            "\"back_to_back\": true, \"gap_seconds\": 100.0}",
            "meeting_enter|{\"meeting_number\": 3, \"is_webinar\": false" + c.extra + "}",
            "meeting_exit|{\"duration_seconds\": 30.0, \"meeting_number\": 3}",
            "session_summary|{\"duration_seconds\": " + std::to_string(630 + c.offset) +
                ".0, \"meeting_seconds\": 630.0, \"meeting_count\": 3}"}))
        << c.offset;
  }
}

TEST(ZoomCapture, SessionSummariesCarryThreadTotals) {
  Zoom z;
  z.then(kMeeting, 60).away(5).then(kMeeting, 60).away().play();
  EXPECT_EQ(z.rows(true),
            (std::vector<std::string>{
                "2024-03-04T09:00:00|session_start|NULL",
                "2024-03-04T09:00:00|meeting_enter|{\"meeting_number\": 1, \"is_webinar\": false}",
                "2024-03-04T09:01:00|meeting_exit|{\"duration_seconds\": 60.0, \"meeting_number\": "
                "1}",
                "2024-03-04T09:01:00|session_summary|{\"duration_seconds\": 60.0, "
                "\"meeting_seconds\": 60.0, \"meeting_count\": 1}",
                "2024-03-04T09:01:05|session_start|NULL",
                // Back to back across sessions.
                "2024-03-04T09:01:05|meeting_enter|{\"meeting_number\": 2, \"is_webinar\": false, "
                "\"back_to_back\": true, \"gap_seconds\": 5.0}",
                "2024-03-04T09:02:05|meeting_exit|{\"duration_seconds\": 60.0, \"meeting_number\": "
                "2}",
                "2024-03-04T09:02:05|session_summary|{\"duration_seconds\": 60.0, "
                "\"meeting_seconds\": 120.0, \"meeting_count\": 2}"}));
}

TEST(ZoomCapture, SharingAndRecordingTitlesOfAnyProgramWhilePresent) {
  Zoom z;
  // Not present: the sharing and recording titles alone open nothing.
  z.then({kExcel, "Presenter is sharing", "Recording - Zoom"}, 3)
      .then(kHome, 2)
      .then({"Zoom", "Presenter is sharing"}, 4)
      .then({"Zoom", "Recording - Zoom"}, 7)
      .then(kHome)
      .play();  // stopped while present
  EXPECT_EQ(z.rows(), (std::vector<std::string>{
                          "session_start|NULL", "screen_share_start|NULL",
                          "screen_share_stop|{\"duration_seconds\": 4.0}", "recording_start|NULL",
                          "recording_stop|{\"duration_seconds\": 7.0}",
                          "session_summary|{\"duration_seconds\": 14.0, \"meeting_seconds\": 0.0, "
                          "\"meeting_count\": 0}"}));
}

TEST(ZoomCapture, ClosingOrderWhenZoomGoesAwayOrTheThreadStops) {
  for (bool stop_while_present : {false, true}) {
    Zoom z;
    z.then({"Zoom Meeting", "You are screen sharing", "Recording - Zoom"}, 45);
    if (!stop_while_present) z.away(3);
    z.play();
    EXPECT_EQ(z.rows(), (std::vector<std::string>{
                            "session_start|NULL",
                            "meeting_enter|{\"meeting_number\": 1, \"is_webinar\": false}",
                            "screen_share_start|NULL", "recording_start|NULL",
                            "recording_stop|{\"duration_seconds\": 45.0}",
                            "screen_share_stop|{\"duration_seconds\": 45.0}",
                            "meeting_exit|{\"duration_seconds\": 45.0, \"meeting_number\": 1}",
                            "session_summary|{\"duration_seconds\": 45.0, \"meeting_seconds\": "
                            "45.0, \"meeting_count\": 1}"}))
        << stop_while_present;
  }
}

TEST(ZoomCapture, StandaloneBannerAndStopLine) {
  Zoom z;
  z.then(kHome, 2).play(/*standalone=*/true);
  EXPECT_EQ(z.lines, (std::vector<std::string>{
                         "",
                         "Korvel Zoom Deep-Dive starting...",
                         "Monitoring Zoom activity — no meeting content captured.",
                         "Press Ctrl+C to stop.",
                         "",
                         "Zoom deep-dive table ready.",
                         "[09:00:00] ZOOM | session_start",
                         "",
                         "Zoom deep-dive stopped by user.",
                         "[09:00:02] ZOOM | session_summary",
                     }));
  EXPECT_EQ(module_entry().name, "zoom_deep_dive");
}

TEST(ZoomCapture, ALostRowIsOnlyTheErrorLine) {
  Zoom z;
  init_zoom_table(z.ctx);
  store::execute(z.ctx.db_path, "DROP TABLE zoom_events");
  ZoomSessionTracker session(z.ctx);
  session.enter();
  ASSERT_EQ(z.lines.size(), 2u);
  EXPECT_EQ(z.lines[1].rfind("ERROR logging zoom event: ", 0), 0u) << z.lines[1];
}

}  // namespace
}  // namespace korvel::deepdive::zoom
