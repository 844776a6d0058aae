#include "logger/base_capture.h"

#include <gtest/gtest.h>

#include "platform/desktop_wrapper.h"
#include "test_support.h"

namespace korvel::logger {
namespace {

struct Capture : testing::Harness {
  CaptureState state;
  BaseCapture capture{clock, desktop.focus(), desktop.clipboard(), state, log, db};

  // Input as the hooks hand it over: stamped as it happens.
  platform::InputStamp now() const { return {clock.wall_time(), clock.monotonic_time(), 0}; }
  void click(int x, int y, bool pressed = true,
             platform::MouseButton button = platform::MouseButton::left) {
    capture.on_click({x, y, pressed, button, now()});
  }
  void press() { capture.on_press(now()); }
};

TEST(StripExe, RemovesOnlyLowerCaseExe) {
  EXPECT_EQ(strip_exe("chrome.exe"), "chrome");
  EXPECT_EQ(strip_exe("EXCEL.EXE"), "EXCEL.EXE");
  EXPECT_EQ(strip_exe("a.exe.exe"), "a");
  EXPECT_EQ(strip_exe("my.exercise.exe"), "myrcise");
}

TEST(BaseCapture, ClicksAreDebouncedAcrossButtonsAndReleasesIgnored) {
  Capture c;
  c.desktop.set_focus("Budget.xlsx - Excel", "EXCEL.EXE");
  c.click(812, 433, true);
  c.click(812, 433, false);
  c.clock.advance(0.2);
  c.click(1, 2, true, platform::MouseButton::right);  // within 0.3 s
  c.clock.advance(0.15);                              // 0.35 s after the first
  c.click(10, 20, true);
  EXPECT_EQ(c.events(),
            (std::vector<std::string>{"mouse_click|EXCEL.EXE|Budget.xlsx - Excel|x=812,y=433",
                                      "mouse_click|EXCEL.EXE|Budget.xlsx - Excel|x=10,y=20"}));
}

TEST(BaseCapture, TypingBurstsAreClosedAfterTheGapAndMeasuredRounded) {
  struct Case {
    std::vector<double> presses;
    std::string expected;  // "" for no row
  } cases[] = {
      {{0.0, 0.5, 1.5}, "keyboard_burst|chrome|Mail|duration=1.5s"},
      {{0.0, 1.04}, ""},
      {{0.0}, ""},
      {{0.0, 1.05}, "keyboard_burst|chrome|Mail|duration=1.1s"},  // 1.05 lies above the tie
      {{0.0, 1.06}, "keyboard_burst|chrome|Mail|duration=1.1s"},
      {{0.0, 0.7, 1.4, 2.1, 2.8, 3.4}, "keyboard_burst|chrome|Mail|duration=3.4s"},
      {{0.0, 12.0}, "keyboard_burst|chrome|Mail|duration=12.0s"},
  };
  for (const auto& k : cases) {
    Capture c;
    c.desktop.set_focus("Mail", "chrome.exe");
    const core::MonotonicTime base = c.clock.monotonic_time();
    const auto at = [&](double t) { c.clock.advance(base + t - c.clock.monotonic_time()); };
    for (double t : k.presses) {
      at(t);
      c.press();
    }
    const double last = k.presses.back();
    at(last + 1.99);  // within the gap: still open
    c.capture.check_typing();
    EXPECT_TRUE(c.events().empty());
    at(last + 2.01);
    c.capture.check_typing();
    std::vector<std::string> want;
    if (!k.expected.empty()) want.push_back(k.expected);
    EXPECT_EQ(c.events(), want) << k.presses.size() << " presses";
    // The burst was reset either way: more silence writes nothing more.
    c.clock.advance(5);
    c.capture.check_typing();
    EXPECT_EQ(c.events(), want);
  }
}

TEST(BaseCapture, ExactlyTheGapKeepsABurstOpenAndExactlyTheDebounceDropsAClick) {
  Capture c;
  c.desktop.set_focus("Mail", "chrome.exe");
  c.press();
  c.clock.advance(1.5);
  c.press();
  c.clock.advance(2.0);
  c.capture.check_typing();
  EXPECT_TRUE(c.events().empty());
  c.clock.advance(0.01);
  c.capture.check_typing();
  EXPECT_EQ(c.events(), std::vector<std::string>{"keyboard_burst|chrome|Mail|duration=1.5s"});

  Capture d;  // its monotonic clock starts at 0, so 0.3 is exact
  d.desktop.set_focus("Mail", "chrome.exe");
  d.click(1, 1, true);
  d.clock.advance(0.3);
  d.click(2, 2, true);
  d.clock.advance(0.01);
  d.click(3, 3, true);
  EXPECT_EQ(d.events(), (std::vector<std::string>{"mouse_click|chrome|Mail|x=1,y=1",
                                                  "mouse_click|chrome|Mail|x=3,y=3"}));
}

// A time-service correction moves the wall clock only: bursts and the click debounce are
// measured on the monotonic clock, while the rows carry the corrected wall time.
TEST(BaseCapture, WallClockStepsBendNoBurstAndHoldBackNoClick) {
  Capture c;
  c.desktop.set_focus("Mail", "chrome.exe");
  const double wall = c.clock.now();

  // Back an hour in the middle of a burst: neither negative nor an hour long.
  c.press();
  c.clock.advance(0.5);
  c.clock.set(wall - 3600);
  c.clock.advance(1.0);
  c.press();
  c.clock.advance(2.01);
  c.capture.check_typing();

  // Back an hour after a click: the next click 0.35 s later still counts.
  c.click(5, 5, true);
  c.clock.set(c.clock.now() - 3600);
  c.clock.advance(0.35);
  c.click(6, 6, true);

  // Forward a day in the middle of a burst: the gap has not passed, the burst goes on.
  c.clock.advance(1.0);
  c.press();
  c.clock.set(c.clock.now() + 86400);
  c.capture.check_typing();
  c.clock.advance(1.5);
  c.press();
  c.clock.advance(2.01);
  c.capture.check_typing();

  EXPECT_EQ(c.events(),
            (std::vector<std::string>{
                "keyboard_burst|chrome|Mail|duration=1.5s", "mouse_click|chrome|Mail|x=5,y=5",
                "mouse_click|chrome|Mail|x=6,y=6", "keyboard_burst|chrome|Mail|duration=1.5s"}));
  auto rows = store::query(c.db, "SELECT timestamp FROM events ORDER BY id");
  // From 09:00 local: an hour back, then another, then a day on.
  EXPECT_EQ(store::value_text(rows[0][0]), "2024-03-04T08:00:03.010000");
  EXPECT_EQ(store::value_text(rows[2][0]), "2024-03-04T07:00:03.360000");
  EXPECT_EQ(store::value_text(rows[3][0]), "2024-03-05T07:00:07.870000");
}

TEST(BaseCapture, FocusRowsNeedAQueryableProcessAndAChange) {
  Capture c;
  c.desktop.set_focus("Report.docx - Word", std::nullopt);  // owner cannot be queried
  c.capture.poll_focus();
  c.desktop.set_focus("Report.docx - Word", "WINWORD.EXE");
  c.capture.poll_focus();
  c.capture.poll_focus();  // unchanged
  c.desktop.set_focus("Notes.docx - Word", "WINWORD.EXE");
  c.capture.poll_focus();
  c.desktop.set_focus("Report.docx - Word", "WINWORD.EXE");
  c.capture.poll_focus();
  c.desktop.clear_focus();
  c.capture.poll_focus();
  c.desktop.fail_focus(true);
  c.capture.poll_focus();
  c.desktop.fail_focus(false);
  c.desktop.set_focus("", "explorer.exe");
  c.capture.poll_focus();
  EXPECT_EQ(c.events(), (std::vector<std::string>{"app_focus|WINWORD.EXE|Report.docx - Word|",
                                                  "app_focus|WINWORD.EXE|Notes.docx - Word|",
                                                  "app_focus|WINWORD.EXE|Report.docx - Word|",
                                                  "app_focus|explorer||"}));
  EXPECT_EQ(c.capture.get_active_window(), (std::pair<std::string, std::string>{"explorer", ""}));
}

TEST(BaseCapture, ClipboardSignatureIsSequenceAndShortMd5) {
  Capture c;
  c.desktop.copy_text("a\tb\r\nc\td\r\n");
  auto reading = c.capture.clipboard_signature();
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->signature, std::to_string(reading->sequence) + ":24deb661");
  c.desktop.copy_image();
  EXPECT_EQ(c.capture.clipboard_signature()->signature,
            std::to_string(reading->sequence + 1) + ":");
  c.desktop.copy_text("x");
  c.desktop.fail_clipboard_fetch(true);
  EXPECT_EQ(c.capture.clipboard_signature()->signature,
            std::to_string(reading->sequence + 2) + ":");
  c.desktop.set_clipboard_busy(true);
  EXPECT_FALSE(c.capture.clipboard_signature());
}

TEST(BaseCapture, EveryClipboardWriteIsARowAndBusyRoundsAreSkipped) {
  Capture c;
  c.desktop.set_focus("Budget.xlsx - Excel", "EXCEL.EXE");
  c.desktop.copy_text("before start");
  c.capture.prime_clipboard();
  c.capture.poll_clipboard();  // nothing new
  c.desktop.copy_text("same");
  c.capture.poll_clipboard();
  c.desktop.copy_text("same");
  c.capture.poll_clipboard();
  c.desktop.copy_image();
  c.capture.poll_clipboard();
  c.desktop.set_clipboard_busy(true);
  c.desktop.copy_text("while busy");
  c.capture.poll_clipboard();
  c.desktop.set_clipboard_busy(false);
  c.capture.poll_clipboard();
  const std::string row = "clipboard_copy|EXCEL.EXE|Budget.xlsx - Excel|";
  EXPECT_EQ(c.events(), (std::vector<std::string>(4, row)));
}

TEST(BaseCapture, ClipboardIsOpenedOnlyWhenTheCounterMoved) {
  Capture c;
  c.capture.prime_clipboard();
  const int opens = c.desktop.clipboard_opens();
  for (int i = 0; i < 10; ++i) c.capture.poll_clipboard();
  EXPECT_EQ(c.desktop.clipboard_opens(), opens);
  c.desktop.copy_text("x");
  c.capture.poll_clipboard();
  EXPECT_EQ(c.desktop.clipboard_opens(), opens + 1);
}

TEST(BaseCapture, ABusyFirstReadingMakesTheFirstPresentOneAChange) {
  Capture c;
  c.desktop.set_focus("Inbox - Outlook", "OUTLOOK.EXE");
  c.desktop.set_clipboard_busy(true);
  c.capture.prime_clipboard();
  c.capture.poll_clipboard();
  c.desktop.set_clipboard_busy(false);
  c.capture.poll_clipboard();
  c.capture.poll_clipboard();
  EXPECT_EQ(c.events(), std::vector<std::string>{"clipboard_copy|OUTLOOK.EXE|Inbox - Outlook|"});
}

TEST(BaseCapture, PauseWritesNothingWhileBookkeepingAdvances) {
  Capture c;
  c.desktop.set_focus("A", "a.exe");
  c.capture.prime_clipboard();
  c.state.is_logging = false;
  c.capture.poll_focus();
  c.press();
  c.clock.advance(1.5);
  c.press();
  c.desktop.copy_text("copied while paused");
  c.capture.poll_clipboard();
  c.clock.advance(2.1);
  c.capture.check_typing();  // the burst ends during the pause: discarded
  c.click(1, 1, true);       // starts a debounce window
  EXPECT_TRUE(c.events().empty());

  c.state.is_logging = true;
  c.clock.advance(0.2);
  c.click(2, 2, true);         // inside the paused window
  c.capture.poll_focus();      // the window seen while paused is not new
  c.capture.poll_clipboard();  // nor is the signature
  c.clock.advance(10);
  c.capture.check_typing();  // nor is the burst
  EXPECT_TRUE(c.events().empty());
  c.click(3, 3, true);
  c.desktop.set_focus("B", "b.exe");
  c.capture.poll_focus();
  EXPECT_EQ(c.events(), (std::vector<std::string>{"mouse_click|a|A|x=3,y=3", "app_focus|b|B|"}));
}

TEST(BaseCapture, ADatabaseFailureLosesTheRowAndCaptureGoesOn) {
  Capture c;
  c.desktop.set_focus("A", "a.exe");
  store::execute(c.db, "DROP TABLE events");
  c.capture.poll_focus();
  EXPECT_EQ(c.console_lines(), std::vector<std::string>{"ERROR: Failed to log event: app_focus"});
  EXPECT_NE(c.log_text().find("[ERROR] Failed to log event: app_focus | "), std::string::npos);
  store::create_table(c.db, store::kEventsTable);
  c.desktop.set_focus("B", "b.exe");
  c.capture.poll_focus();
  EXPECT_EQ(c.events(), std::vector<std::string>{"app_focus|b|B|"});
  EXPECT_EQ(c.console_lines().back(), "[09:00:00] app_focus | b | B");
}

TEST(BaseCapture, RowsCarryTheClockTimestamp) {
  Capture c;
  c.clock.advance(1.25);
  c.capture.log_event("app_focus", "a", "A");
  c.clock.advance(0.75);
  c.capture.log_event("app_focus", "a", "B");
  auto rows = store::query(c.db, "SELECT timestamp FROM events ORDER BY id");
  EXPECT_EQ(store::value_text(rows[0][0]), "2024-03-04T09:00:01.250000");
  EXPECT_EQ(store::value_text(rows[1][0]), "2024-03-04T09:00:02");
}

// The hooks stamp input as it arrives: a click or key handled late (its handler waited on a
// locked database) keeps its own moment and the window that was in front then.
TEST(BaseCapture, LateInputKeepsItsOwnMomentAndWindow) {
  struct WindowSeven : platform::FocusWrapper {
    using FocusWrapper::FocusWrapper;
    std::optional<platform::ForegroundWindow> window(platform::WindowId id) override {
      if (id == 7) return platform::ForegroundWindow{"Budget.xlsx - Excel", "EXCEL.EXE"};
      return FocusWrapper::window(id);
    }
  };
  testing::Harness h;
  CaptureState state;
  WindowSeven focus(h.desktop.focus());
  BaseCapture capture{h.clock, focus, h.desktop.clipboard(), state, h.log, h.db};
  h.desktop.set_focus("Mail", "chrome.exe");

  const platform::InputStamp pressed{h.clock.wall_time(), h.clock.monotonic_time(), 7};
  h.clock.advance(5);
  capture.on_click({4, 2, true, platform::MouseButton::left, pressed});
  EXPECT_EQ(h.events(),
            std::vector<std::string>{"mouse_click|EXCEL.EXE|Budget.xlsx - Excel|x=4,y=2"});
  EXPECT_EQ(store::value_text(store::query(h.db, "SELECT timestamp FROM events")[0][0]),
            "2024-03-04T09:00:00");

  // Keys typed 1.5 s apart and handled together 5 s later are a 1.5 s burst.
  const core::MonotonicTime typed = h.clock.monotonic_time();
  h.clock.advance(5);
  capture.on_press({{}, typed, 0});
  capture.on_press({{}, typed + 1.5, 0});
  capture.check_typing();
  EXPECT_EQ(h.events().back(), "keyboard_burst|chrome|Mail|duration=1.5s");
}

}  // namespace
}  // namespace korvel::logger
