#include "platform/replay/replay_desktop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/replay/headless_tray.h"

namespace korvel::platform::replay {
namespace {

constexpr double kOrigin = 1'000'000.0;

std::unique_ptr<ReplayDesktop> desktop_for(const std::string& script, core::Clock& clock) {
  return std::make_unique<ReplayDesktop>(parse_script(script, "test"), clock);
}

TEST(ReplayDesktop, StartsWithNoWindowAndAnEmptyClipboard) {
  core::FakeClock clock(kOrigin);
  auto d = desktop_for("", clock);
  EXPECT_FALSE(d->focus().foreground().has_value());
  EXPECT_EQ(d->focus().foreground_title(), "");
  EXPECT_TRUE(d->focus().visible_titles().empty());
  auto session = d->clipboard().open();
  ASSERT_TRUE(session);
  EXPECT_FALSE(session->has_unicode_text());
  EXPECT_FALSE(d->com().word_active_document().has_value());
}

TEST(ReplayDesktop, OpeningStateIsInPlaceAtOnceAndWindowsDefaultToTheFocus) {
  core::FakeClock clock(kOrigin);
  auto d = desktop_for(
      "{\"t\": 0, \"focus\": {\"title\": \"Budget.xlsx - Excel\", \"process\": \"EXCEL.EXE\"}}\n"
      "{\"t\": 0, \"com\": {\"powerpoint\": {\"deck\": \"Q3.pptx\", \"slide\": null}}}\n",
      clock);
  auto w = d->focus().foreground();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->title, "Budget.xlsx - Excel");
  EXPECT_EQ(w->process, "EXCEL.EXE");
  EXPECT_EQ(d->focus().visible_titles(), std::vector<std::string>{"Budget.xlsx - Excel"});
  ASSERT_TRUE(d->com().powerpoint_view());
  EXPECT_EQ(d->com().powerpoint_view()->deck, "Q3.pptx");
  EXPECT_FALSE(d->com().powerpoint_view()->slide);
  EXPECT_FALSE(d->com().sap_session());
}

TEST(ReplayDesktop, InputWaitsForReadyAndKeepsScriptOrder) {
  core::FakeClock clock(kOrigin);
  auto d = desktop_for(
      "{\"t\": 0, \"focus\": {\"title\": \"A\", \"process\": \"a.exe\"}}\n"
      "{\"t\": 1, \"click\": {\"x\": 5, \"y\": 7, \"button\": \"right\"}}\n"
      "{\"t\": 1.5, \"keys\": 3}\n"
      "{\"t\": 2, \"focus\": {\"title\": \"B\", \"process\": null}}\n"
      "{\"t\": 3, \"windows\": [\"Zoom Meeting\", \"B\"]}\n",
      clock);
  std::vector<std::string> seen;
  std::mutex m;
  auto mouse = d->hooks().hook_mouse([&](const MouseEvent& e) {
    std::lock_guard lock(m);
    seen.push_back(std::string(e.pressed ? "press " : "release ") + std::to_string(e.x) + "," +
                   std::to_string(e.y) + (e.button == MouseButton::right ? " right" : "") +
                   " over " + d->focus().foreground_title());
  });
  auto keys = d->hooks().hook_keyboard([&](const InputStamp&) {
    std::lock_guard lock(m);
    seen.push_back("key");
  });
  EXPECT_EQ(d->focus().foreground_title(), "A");
  d->ready();
  d->wait_until_played();
  EXPECT_EQ(seen, (std::vector<std::string>{"press 5,7 right over A", "release 5,7 right over A",
                                            "key", "key", "key"}));
  EXPECT_EQ(d->focus().foreground_title(), "B");
  EXPECT_FALSE(d->focus().foreground()->process);
  EXPECT_EQ(d->focus().visible_titles(), (std::vector<std::string>{"Zoom Meeting", "B"}));
  EXPECT_GE(clock.now(), kOrigin + 3);
}

TEST(ReplayDesktop, EveryClipboardWriteMovesTheCounterAndBusyBlocksOpening) {
  core::FakeClock clock(kOrigin);
  auto d = desktop_for(
      "{\"t\": 0, \"clipboard\": {\"text\": \"same\"}}\n"
      "{\"t\": 0, \"clipboard\": {\"text\": \"same\"}}\n",
      clock);
  const auto first = *d->clipboard().sequence_number();
  EXPECT_EQ(d->clipboard().open()->unicode_text(), "same");

  core::FakeClock clock2(kOrigin);
  auto d2 = desktop_for(
      "{\"t\": 0, \"clipboard\": {\"text\": \"same\"}}\n"
      "{\"t\": 1, \"clipboard\": {\"text\": \"same\"}}\n"
      "{\"t\": 2, \"clipboard\": {\"image\": true}}\n"
      "{\"t\": 3, \"clipboard\": {\"busy\": true}}\n",
      clock2);
  d2->wait_until_played();
  EXPECT_EQ(*d2->clipboard().sequence_number(), first + 1);  // busy wrote nothing
  EXPECT_EQ(d2->clipboard().open(), nullptr);

  core::FakeClock clock3(kOrigin);
  auto d3 = desktop_for(
      "{\"t\": 0, \"clipboard\": {\"busy\": true}}\n"
      "{\"t\": 1, \"clipboard\": {\"image\": true}}\n",
      clock3);
  d3->wait_until_played();
  auto session = d3->clipboard().open();
  ASSERT_TRUE(session);
  EXPECT_FALSE(session->has_unicode_text());
}

// Script times count on the monotonic clock: a time-service correction while the script
// plays neither holds a line back for an hour nor plays the rest of the day at once.
TEST(ReplayDesktop, WallClockStepsNeitherHoldBackNorRushTheScript) {
  for (double step : {-3600.0, 86400.0}) {
    core::FakeClock clock(kOrigin);
    double slept = 0;
    bool stepped = false;
    clock.on_sleep([&](double s) {
      slept += s;
      if (!stepped) {
        stepped = true;
        clock.set(clock.now() + step);
      }
    });
    auto d = desktop_for(
        "{\"t\": 1, \"focus\": {\"title\": \"A\", \"process\": \"a.exe\"}}\n"
        "{\"t\": 2, \"focus\": {\"title\": \"B\", \"process\": \"b.exe\"}}\n"
        "{\"t\": 4, \"clipboard\": {\"text\": \"x\"}}\n",
        clock);
    d->wait_until_played();
    EXPECT_DOUBLE_EQ(slept, 4.0) << step;
    EXPECT_DOUBLE_EQ(clock.monotonic_time().seconds(), 4.0) << step;
    EXPECT_DOUBLE_EQ(clock.now(), kOrigin + step + 4.0) << step;
    EXPECT_EQ(d->focus().foreground_title(), "B");
  }
}

TEST(ReplayDesktop, TrayCommandsWaitForTheTrayAndChooseMenuItems) {
  core::FakeClock clock(kOrigin);
  auto d = desktop_for(
      "{\"t\": 1, \"tray\": \"pause\"}\n"
      "{\"t\": 2, \"tray\": \"resume\"}\n"
      "{\"t\": 3, \"tray\": \"quit\"}\n",
      clock);
  d->ready();
  d->wait_until_played();
  std::atomic<bool> logging{true};
  std::vector<std::string> actions;
  TrayIcon* icon = nullptr;
  TrayLayout layout;
  layout.name = "Korvel";
  layout.menu.push_back({[&] { return std::string(logging ? "Pause logging" : "Resume logging"); },
                         {},
                         [&] {
                           logging = !logging;
                           actions.push_back(logging ? "resumed" : "paused");
                         }});
  layout.menu.push_back({[] { return std::string("Quit Korvel"); },
                         {},
                         [&] {
                           actions.push_back("quit");
                           icon->stop();
                         }});
  auto tray = d->create_tray(layout);
  icon = tray.get();
  tray->run();
  EXPECT_EQ(actions, (std::vector<std::string>{"paused", "resumed", "quit"}));
}

}  // namespace
}  // namespace korvel::platform::replay
