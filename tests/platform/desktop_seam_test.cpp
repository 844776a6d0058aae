#include <gtest/gtest.h>

#include <functional>

#include "platform/desktop_wrapper.h"
#include "platform/fake/fake_desktop.h"
#include "platform/platform_error.h"
#include "platform/replay/replay_desktop.h"

namespace korvel::platform {
namespace {

// One line that shows everything a capture thread can read from a desktop.
std::string observe(Desktop& d) {
  std::string out;
  const auto w = d.focus().foreground();
  out += "focus=" + (w ? w->title + "/" + w->process.value_or("?") : std::string("-"));
  out += " windows=";
  for (const auto& t : d.focus().visible_titles()) out += "[" + t + "]";
  out += " seq=" + std::to_string(d.clipboard().sequence_number().value_or(0));
  auto session = d.clipboard().open();
  out += " clip=";
  if (!session) {
    out += "busy";
  } else if (session->has_unicode_text()) {
    out += "text:" + session->unicode_text().value_or("?");
  } else {
    out += "none";
  }
  auto& com = d.com();
  out += " com=" + std::string(com.available() ? "yes" : "no");
  out += " word=" + com.word_active_document().value_or("-");
  const auto ppt = com.powerpoint_view();
  out += " ppt=" + (ppt ? ppt->deck + "#" + std::to_string(ppt->slide.value_or(0)) : "-");
  const auto sap = com.sap_session();
  out += " sap=" + (sap ? sap->transaction.value_or("?") : "-");
  const auto r = com.reachability();
  out += " reach=" + std::to_string(r.word) + std::to_string(r.powerpoint) +
         std::to_string(r.sap_scripting);
  return out;
}

// A unit test and a replay reach the same desktop by the same steps: each step is a script
// line and the fake calls that stand for it.
TEST(DesktopSeam, TheFakeAndTheReplayFollowTheSameRules) {
  using fake::FakeDesktop;
  struct Step {
    std::string line;
    std::function<void(FakeDesktop&)> fake;
  };
  const std::vector<Step> steps = {
      {R"({"t": 0, "focus": {"title": "Budget.xlsx - Excel", "process": "EXCEL.EXE"}})",
       [](FakeDesktop& f) { f.set_focus("Budget.xlsx - Excel", "EXCEL.EXE"); }},
      {R"({"t": 0, "clipboard": {"text": "same"}})", [](FakeDesktop& f) { f.copy_text("same"); }},
      {R"({"t": 0, "clipboard": {"text": "same"}})", [](FakeDesktop& f) { f.copy_text("same"); }},
      {R"({"t": 0, "windows": ["Zoom Meeting", "Inbox - Outlook"]})",
       [](FakeDesktop& f) {
         f.set_windows({"Zoom Meeting", "Inbox - Outlook"});
       }},
      {R"({"t": 0, "clipboard": {"busy": true}})",
       [](FakeDesktop& f) { f.set_clipboard_busy(true); }},
      // A script's write also closes the clipboard; the fake says so in two calls.
      {R"({"t": 0, "clipboard": {"image": true}})",
       [](FakeDesktop& f) {
         f.copy_image();
         f.set_clipboard_busy(false);
       }},
      {R"({"t": 0, "com": {"word": "Report.docx", "powerpoint": {"deck": "Q3.pptx", "slide": 3}}})",
       [](FakeDesktop& f) {
         f.set_word("Report.docx");
         f.set_powerpoint(PowerPointView{"Q3.pptx", 3});
       }},
      {R"({"t": 0, "com": {"sap": {"transaction": "VA01", "system": "PRD", "screen": 100}}})",
       [](FakeDesktop& f) {
         f.set_word(std::nullopt);
         f.set_powerpoint(std::nullopt);
         f.set_sap(SapSessionInfo{"VA01", "PRD", 100});
       }},
      {R"({"t": 0, "focus": {"title": "x", "process": null}})",
       [](FakeDesktop& f) { f.set_focus("x", std::nullopt); }},
      {R"({"t": 0, "focus": null})", [](FakeDesktop& f) { f.clear_focus(); }},
  };
  core::FakeClock clock(1'000'000.0);
  FakeDesktop fake(clock);
  {
    replay::ReplayDesktop empty({}, clock);
    EXPECT_EQ(observe(fake), observe(empty));
  }
  std::string script;
  for (const auto& step : steps) {
    script += step.line + "\n";
    step.fake(fake);
    replay::ReplayDesktop replayed(replay::parse_script(script, "test"), clock);
    EXPECT_EQ(observe(fake), observe(replayed)) << step.line;
  }
  // The windows line stays until a later line changes it, in both.
  EXPECT_EQ(observe(fake),
            "focus=- windows=[Zoom Meeting][Inbox - Outlook] seq=4 clip=none com=yes word=- ppt=- "
            "sap=VA01 reach=001");
}

TEST(DesktopSeam, TheFakeInjectsFaultsTheScriptCannotExpress) {
  core::FakeClock clock;
  fake::FakeDesktop d(clock);
  d.set_focus("A", "a.exe");
  d.fail_focus(true);
  EXPECT_THROW(d.focus().foreground(), PlatformError);
  EXPECT_THROW(d.focus().foreground_title(), PlatformError);
  EXPECT_EQ(d.focus().visible_titles(), std::vector<std::string>{"A"});
  d.copy_text("x");
  d.fail_clipboard_fetch(true);
  auto session = d.clipboard().open();
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->has_unicode_text());
  EXPECT_THROW(session->unicode_text(), PlatformError);
  d.fail_clipboard_sequence(true);
  EXPECT_FALSE(d.clipboard().sequence_number());
  // A program may write while it holds the clipboard: the counter moves, opening still fails.
  d.fail_clipboard_sequence(false);
  d.set_clipboard_busy(true);
  const auto before = *d.clipboard().sequence_number();
  d.copy_text("y");
  EXPECT_EQ(*d.clipboard().sequence_number(), before + 1);
  EXPECT_EQ(d.clipboard().open(), nullptr);
  EXPECT_EQ(d.clipboard_opens(), 2);
  d.set_sap(SapSessionInfo{"VA01", "PRD", 100});
  d.set_com_available(false);
  EXPECT_FALSE(d.com().available());
}

TEST(DesktopSeam, HooksSeeInputInOrderAndGoWithTheirHandles) {
  core::FakeClock clock;
  fake::FakeDesktop d(clock);
  std::vector<std::string> seen;
  // Each event carries the clock's readings at delivery.
  const auto at = [](const InputStamp& s) {
    return " @" + std::to_string(static_cast<int>(s.wall.epoch_seconds)) + "/" +
           std::to_string(static_cast<int>(s.monotonic.seconds()));
  };
  auto mouse = d.hooks().hook_mouse([&](const MouseEvent& e) {
    seen.push_back((e.pressed ? "down " : "up ") + std::to_string(e.x) + at(e.at));
  });
  std::unique_ptr<HookHandle> keys;
  keys = d.hooks().hook_keyboard([&](const InputStamp& s) {
    seen.push_back("key" + at(s));
    keys.reset();  // a callback may remove its own hook
  });
  EXPECT_EQ(d.mouse_hooks(), 1);
  EXPECT_EQ(d.keyboard_hooks(), 1);
  clock.set(5000);
  clock.advance(7);
  d.click(3, 4);
  d.press_keys(2);  // both presses reach the hook that was installed when they began
  d.press_keys(1);
  EXPECT_EQ(seen, (std::vector<std::string>{"down 3 @5007/7", "up 3 @5007/7", "key @5007/7",
                                            "key @5007/7"}));
  EXPECT_EQ(d.keyboard_hooks(), 0);
  mouse.reset();
  EXPECT_EQ(d.mouse_hooks(), 0);
}

class FailingClipboard : public ClipboardWrapper {
 public:
  using ClipboardWrapper::ClipboardWrapper;
  std::unique_ptr<ClipboardSession> open() override { return nullptr; }
};

class BusyClipboardDesktop : public DesktopWrapper {
 public:
  explicit BusyClipboardDesktop(Desktop& inner)
      : DesktopWrapper(inner), clipboard_(inner.clipboard()) {}
  ClipboardSource& clipboard() override { return clipboard_; }

 private:
  FailingClipboard clipboard_;
};

TEST(DesktopSeam, AWrapperOverridesOneSourceAndForwardsTheRest) {
  core::FakeClock clock;
  fake::FakeDesktop inner(clock);
  BusyClipboardDesktop d(inner);
  inner.set_focus("A", "a.exe");
  inner.copy_text("x");
  EXPECT_EQ(&d.clock(), &clock);
  EXPECT_EQ(d.kind(), "fake");
  EXPECT_EQ(d.focus().foreground_title(), "A");
  EXPECT_EQ(d.clipboard().sequence_number(), inner.clipboard().sequence_number());
  EXPECT_EQ(d.clipboard().open(), nullptr);
  EXPECT_NE(inner.clipboard().open(), nullptr);
  EXPECT_TRUE(d.com().available());
  EXPECT_EQ(&d.hooks(), &inner.hooks());
  EXPECT_EQ(&d.dialogs(), &inner.dialogs());
  TrayLayout layout;
  layout.name = "Korvel";
  auto tray = d.create_tray(layout);
  EXPECT_EQ(inner.tray(), tray.get());
}

TEST(DesktopSeam, AWrapperPassesReadyOnSoAReplayReleasesItsInput) {
  core::FakeClock clock;
  replay::ReplayDesktop inner(replay::parse_script(R"({"t": 1, "keys": 2})", "test"), clock);
  DesktopWrapper d(inner);
  int keys = 0;
  auto hook = d.hooks().hook_keyboard([&](const InputStamp&) { ++keys; });
  d.ready();
  inner.wait_until_played();
  EXPECT_EQ(keys, 2);
  EXPECT_EQ(d.kind(), "replay");
}

}  // namespace
}  // namespace korvel::platform
