#include "platform/replay/headless_tray.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/interrupt.h"

namespace korvel::platform::replay {
namespace {

struct Fixture {
  std::vector<std::string> lines;
  bool refresh_visible = false;
  int quits = 0;
  std::unique_ptr<HeadlessTray> tray;

  Fixture() {
    TrayLayout layout;
    layout.name = "Korvel";
    layout.title = "Korvel — logging active";
    layout.image = {2, 2, std::vector<std::uint8_t>(16, 255), "owl_32.png"};
    layout.menu.push_back({[] { return std::string("Pause logging"); }, {}, [] {}});
    layout.menu.push_back({[] { return std::string("Refresh session…"); },
                           [this] { return refresh_visible; }, [] {}});
    layout.menu.push_back({[] { return std::string("Quit Korvel"); },
                           {},
                           [this] {
                             ++quits;
                             tray->stop();
                           }});
    tray = std::make_unique<HeadlessTray>(layout,
                                          [this](const std::string& l) { lines.push_back(l); });
  }
};

TEST(HeadlessTray, MenuVisibilityIsEvaluatedEachTime) {
  Fixture f;
  EXPECT_EQ(f.tray->visible_labels(), (std::vector<std::string>{"Pause logging", "Quit Korvel"}));
  f.refresh_visible = true;
  EXPECT_EQ(f.tray->visible_labels(),
            (std::vector<std::string>{"Pause logging", "Refresh session…", "Quit Korvel"}));
  f.tray->update_menu();
  EXPECT_EQ(f.lines.back(), "tray: menu → Pause logging | Refresh session… | Quit Korvel");
  f.tray->update_menu();  // unchanged: no new line
  EXPECT_EQ(f.lines.size(), 1u);
}

TEST(HeadlessTray, LogsChangesAndIgnoresChoicesThatAreNotShown) {
  Fixture f;
  f.tray->set_title("Korvel — logging paused");
  f.tray->set_image({64, 64, {}, "drawn circle (255, 0, 0)"});
  f.tray->notify("Korvel — quick refresh needed", "Right-click the Korvel icon.");
  f.tray->select("refresh");
  EXPECT_EQ(
      f.lines,
      (std::vector<std::string>{
          "tray: title → Korvel — logging paused", "tray: image → drawn circle (255, 0, 0) (64x64)",
          "tray: notification → Korvel — quick refresh needed: Right-click the Korvel icon.",
          "tray: no menu item for \"refresh\"; ignored"}));
  EXPECT_EQ(f.tray->title(), "Korvel — logging paused");
}

TEST(HeadlessTray, InterruptChoosesQuit) {
  Fixture f;
  std::atomic<bool> done{false};
  // The watcher exists only inside run(), so the signal is repeated until it is taken.
  std::thread signaller([&] {
    while (!done) {
      InterruptWatcher::simulate();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  f.tray->run();
  done = true;
  signaller.join();
  EXPECT_EQ(f.quits, 1);
  EXPECT_EQ(f.lines.front(),
            "tray: icon \"Korvel\" shown — image owl_32.png (2x2), title Korvel — logging active");
  EXPECT_EQ(f.lines.back(), "tray: icon removed");
}

}  // namespace
}  // namespace korvel::platform::replay
