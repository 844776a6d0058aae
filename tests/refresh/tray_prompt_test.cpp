#include "refresh/tray_prompt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "logger/session_refresh.h"
#include "logger/tray.h"
#include "platform/fake/fake_desktop.h"
#include "temp_dir.h"

namespace korvel::refresh {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;

// 2025-03-03T09:00:00Z
constexpr double kStart = 1740992400.0;

// The logger's real tray on the fake desktop, the prompt on the test thread.
class TrayPromptTest : public ::testing::Test {
 protected:
  TrayPromptTest()
      : dir_(::korvel::testing::make_unique_temp_dir("korvel-prompt")),
        clock_(kStart),
        desktop_(clock_),
        log_(nullptr,
             [this](std::string_view line) {
               std::lock_guard lock(mutex_);
               console_.emplace_back(line);
             }),
        state_file_(dir_ / "Korvel" / "auth_state.json", clock_, logger::reauth_log_sink(log_)),
        tray_(desktop_, capture_, log_, threads_, deep_dive_stop_, KORVEL_TEST_ASSETS,
              {[this] { return state_file_.needs_reauth_prompt(); }, [] {}}),
        target_(tray_),
        prompt_(
            target_, clock_, [this] { return state_file_.needs_reauth_prompt(); },
            [this] { return capture_.is_logging.load(); }, logger::reauth_log_sink(log_)) {
    tray_.create();
  }
  ~TrayPromptTest() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The poll loop itself for `minutes` rounds; `before_round(m)` runs at minute m, before its
  // check.
  void run_minutes(int minutes, std::function<void(int)> before_round = {}) {
    core::StopEvent stop;
    int minute = 0;
    clock_.on_sleep([&](double seconds) {
      EXPECT_EQ(seconds, PROMPT_POLL_SECONDS);
      ++minute;
      if (minute > minutes) {
        stop.set();
      } else if (before_round) {
        before_round(minute);
      }
    });
    prompt_.run(stop);
    clock_.on_sleep({});
  }
  // The same rounds, one minute apart, without the loop.
  void poll_minutes(int minutes, std::function<void(int)> before_round = {}) {
    for (int m = 1; m <= minutes; ++m) {
      clock_.advance(PROMPT_POLL_SECONDS);
      if (before_round) before_round(m);
      prompt_.poll_once();
    }
  }

  std::vector<std::string> tray_lines(std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto& line : desktop_.tray_lines()) {
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
  }
  size_t notifications() { return tray_lines("tray: notification").size(); }
  std::vector<std::string> console(std::string_view prefix = "reauth: ") {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& line : console_) {
      if (line.find(prefix) != std::string::npos) out.push_back(line);
    }
    return out;
  }
  platform::replay::HeadlessTray& icon() { return *desktop_.tray(); }
  std::string image() { return icon().image().label; }

  fs::path dir_;
  core::FakeClock clock_;
  platform::fake::FakeDesktop desktop_;
  std::mutex mutex_;
  std::vector<std::string> console_;
  logger::Log log_;
  logger::CaptureState capture_;
  deepdive::DeepDiveThreads threads_;
  core::StopEvent deep_dive_stop_;
  AuthStateFile state_file_;
  logger::Tray tray_;
  logger::LoggerPromptTray target_;
  TrayPrompt prompt_;
};

TEST_F(TrayPromptTest, AStatePresentAtStartIsSurfacedAtTheFirstMinuteNotBefore) {
  state_file_.record_auth_failure("acme", "M1");
  std::vector<bool> surfaced_before_round;
  run_minutes(2, [&](int) {
    surfaced_before_round.push_back(prompt_.surfaced());
    if (surfaced_before_round.size() == 1) {
      EXPECT_EQ(icon().title(), "Korvel — logging active");
      EXPECT_EQ(notifications(), 0u);
    }
  });
  EXPECT_EQ(surfaced_before_round, (std::vector<bool>{false, true}));
  EXPECT_EQ(icon().title(), "Korvel — refresh needed");
  EXPECT_EQ(image(), "owl_32.png");
  EXPECT_THAT(tray_lines("tray: notification"),
              ElementsAre("tray: notification → Korvel — quick refresh needed: Right-click the "
                          "Korvel icon and choose Refresh session."));
  EXPECT_EQ(icon().visible_labels(),
            (std::vector<std::string>{"Pause logging", "Refresh session…", "Quit Korvel"}));
  EXPECT_THAT(console(), ElementsAre("reauth: auth failure recorded for machine_id=M1",
                                     "reauth: needs_reauth state surfaced to user"));
}

TEST_F(TrayPromptTest, HoursOfTheSameStateGiveOneNotification) {
  state_file_.record_auth_failure("acme", "M1");
  poll_minutes(6 * 60, [&](int minute) {
    // The nightly run keeps meeting the rejection.
    if (minute % 90 == 0) state_file_.record_auth_failure("acme", "M1");
  });
  EXPECT_EQ(notifications(), 1u);
  EXPECT_EQ(console("surfaced").size(), 1u);
  EXPECT_EQ(tray_lines("tray: title").size(), 1u);
  EXPECT_TRUE(prompt_.surfaced());
}

TEST_F(TrayPromptTest, PausingWhileSurfacedKeepsThePausedImageUntilTheStateReturns) {
  state_file_.record_auth_failure("acme", "M1");
  poll_minutes(1);
  ASSERT_TRUE(prompt_.surfaced());
  tray_.toggle_logging();
  poll_minutes(30);
  EXPECT_EQ(image(), "owl_black_32.png");
  EXPECT_EQ(icon().title(), "Korvel — logging paused");
  EXPECT_EQ(icon().visible_labels(),
            (std::vector<std::string>{"Resume logging", "Refresh session…", "Quit Korvel"}));
  EXPECT_TRUE(prompt_.surfaced());

  // A successful push clears the state: paused stays paused, and the item goes.
  state_file_.clear_auth_state();
  poll_minutes(1);
  EXPECT_FALSE(prompt_.surfaced());
  EXPECT_EQ(image(), "owl_black_32.png");
  EXPECT_EQ(icon().title(), "Korvel — logging paused");
  EXPECT_EQ(icon().visible_labels(), (std::vector<std::string>{"Resume logging", "Quit Korvel"}));

  // The state returns: surfaced again, with a new notification.
  tray_.toggle_logging();
  state_file_.record_auth_failure("acme", "M1");
  poll_minutes(1);
  EXPECT_EQ(icon().title(), "Korvel — refresh needed");
  EXPECT_EQ(image(), "owl_32.png");
  EXPECT_EQ(notifications(), 2u);
  EXPECT_THAT(console(), Contains("reauth: state cleared, tray icon reverted"));
}

TEST_F(TrayPromptTest, ASnoozeRevertsTheIconAndHidesTheItemUntilItEnds) {
  state_file_.record_auth_failure("acme", "M1");
  poll_minutes(1);
  state_file_.snooze();  // the user closed the dialog
  poll_minutes(1);
  EXPECT_FALSE(prompt_.surfaced());
  EXPECT_EQ(icon().title(), "Korvel — logging active");
  EXPECT_EQ(image(), "owl_32.png");
  EXPECT_EQ(icon().visible_labels(), (std::vector<std::string>{"Pause logging", "Quit Korvel"}));
  EXPECT_EQ(console().back(), "reauth: state cleared, tray icon reverted");

  // 24 hours after the snooze the prompt is back, with its notification.
  poll_minutes(24 * 60 - 2);
  EXPECT_FALSE(prompt_.surfaced());
  poll_minutes(1);
  EXPECT_TRUE(prompt_.surfaced());
  EXPECT_EQ(notifications(), 2u);
}

// A tray whose every operation fails, or that does not exist yet.
class BrokenTray : public PromptTray {
 public:
  bool exists() override { return present; }
  void show_refresh_needed() override { throw std::runtime_error("image refused"); }
  void show_normal(bool) override { throw std::runtime_error("title refused"); }
  void notify(const std::string&, const std::string&) override {
    throw std::runtime_error("no balloon");
  }
  bool present = true;
};

TEST(TrayPromptFailures, AreLoggedAndThePollGoesOn) {
  core::FakeClock clock(kStart);
  BrokenTray tray;
  std::vector<std::string> log;
  bool needed = true;
  bool fail_check = false;
  TrayPrompt prompt(
      tray, clock,
      [&] {
        if (fail_check) throw std::runtime_error("disk gone");
        return needed;
      },
      [] { return true; }, [&](LogLevel, const std::string& line) { log.push_back(line); });
  tray.present = false;
  prompt.poll_once();
  EXPECT_TRUE(log.empty());
  tray.present = true;
  prompt.poll_once();
  needed = false;
  prompt.poll_once();
  fail_check = true;
  prompt.poll_once();
  EXPECT_THAT(log, ElementsAre("reauth: failed to update tray icon: image refused",
                               "reauth: tray notify failed: no balloon",
                               "reauth: needs_reauth state surfaced to user",
                               "reauth: failed to revert tray icon: title refused",
                               "reauth: state cleared, tray icon reverted",
                               "reauth: poll loop error: disk gone"));
}

TEST_F(TrayPromptTest, TheMenuItemOpensTheDialogOnItsOwnThread) {
  logger::LoggerOptions options;
  logger::SessionRefreshSetup setup;
  setup.auth_state = state_file_.path();
  setup.vendor_base_url = "http://127.0.0.1:9/";
  std::vector<std::string> names;
  std::vector<std::thread> threads;
  setup.spawn = [&](const std::string& name, std::function<void()> body) {
    names.push_back(name);
    threads.emplace_back(std::move(body));
  };
  logger::use_session_refresh(options, desktop_, log_, setup);
  ASSERT_TRUE(options.refresh_poll);
  EXPECT_FALSE(options.refresh_item.visible());
  state_file_.record_auth_failure("acme", "M1");
  EXPECT_TRUE(options.refresh_item.visible());

  // Without a key and machine id in the state, the flow only logs.
  state_file_.clear_auth_state();
  options.refresh_item.action();
  for (auto& t : threads) t.join();
  EXPECT_THAT(names, ElementsAre("reauth-dialog"));
  EXPECT_THAT(console(), Contains("WARNING: reauth: start_reauth_flow called with no "
                                  "client_key/machine_id"));
}

}  // namespace
}  // namespace korvel::refresh
