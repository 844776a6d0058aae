#include "logger/tray.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace korvel::logger {
namespace {

const std::filesystem::path kAssets = KORVEL_TEST_ASSETS;

std::array<int, 4> pixel(const platform::TrayImage& image, int x, int y) {
  const auto* p = &image.rgba[(y * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(TrayImages, DrawnCircleFillsItsBoxCornersIncluded) {
  const auto image = drawn_circle({255, 165, 0});
  ASSERT_EQ(image.width, 64);
  ASSERT_EQ(image.height, 64);
  const std::array<int, 4> bg{30, 30, 30, 255};
  const std::array<int, 4> fg{255, 165, 0, 255};
  struct Case {
    int x, y;
    std::array<int, 4> want;
  } cases[] = {{32, 32, fg}, {8, 32, fg},  {56, 32, fg}, {32, 8, fg},  {32, 56, fg},
               {7, 32, bg},  {57, 32, bg}, {32, 7, bg},  {32, 57, bg}, {8, 8, bg},
               {0, 0, bg},   {63, 63, bg}, {16, 16, fg}, {48, 48, fg}, {50, 50, bg}};
  for (const auto& c : cases) EXPECT_EQ(pixel(image, c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST(TrayImages, OwlFilesLoadAsRgbaAndMissingOnesFallBackToCircles) {
  testing::Harness h;
  const auto active = icon_image(IconState::active, kAssets, h.log);
  EXPECT_EQ(active.label, "owl_32.png");
  EXPECT_EQ(active.width, 32);
  EXPECT_EQ(active.rgba.size(), 32u * 32u * 4u);
  EXPECT_EQ(pixel(active, 0, 0)[3], 0);      // transparent corner
  EXPECT_EQ(pixel(active, 16, 24)[3], 255);  // the owl's body
  EXPECT_EQ(icon_image(IconState::refresh_needed, kAssets, h.log).label, "owl_32.png");
  EXPECT_EQ(icon_image(IconState::paused, kAssets, h.log).label, "owl_black_32.png");

  const auto missing = h.dir.path() / "no-such-folder";
  struct Case {
    IconState state;
    std::array<int, 4> colour;
  } cases[] = {{IconState::active, {0, 128, 0, 255}},
               {IconState::refresh_needed, {255, 165, 0, 255}},
               {IconState::paused, {255, 0, 0, 255}}};
  for (const auto& c : cases) {
    const auto image = icon_image(c.state, missing, h.log);
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(pixel(image, 32, 32), c.colour);
  }
  EXPECT_EQ(h.log_text(), "");
}

TEST(TrayImages, AnUnreadableFileIsLoggedAndDrawnInstead) {
  testing::Harness h;
  core::write_file_atomic(h.dir.path() / "owl_black_32.png", "not a png");
  const auto image = icon_image(IconState::paused, h.dir.path(), h.log);
  EXPECT_EQ(pixel(image, 32, 32), (std::array<int, 4>{255, 0, 0, 255}));
  const std::string expected = "[ERROR] Could not load owl icon from " +
                               core::path_to_utf8(h.dir.path() / "owl_black_32.png") + ": ";
  EXPECT_NE(h.log_text().find(expected), std::string::npos) << h.log_text();
}

struct TrayHarness : testing::Harness {
  CaptureState state;
  deepdive::DeepDiveThreads threads;
  core::StopEvent stop;
  bool refresh_visible = false;
  Tray tray{desktop,
            state,
            log,
            threads,
            stop,
            kAssets,
            RefreshMenuItem{[this] { return refresh_visible; }, [] {}}};
};

TEST(Tray, MenuTitlesAndImagesFollowPauseAndResume) {
  TrayHarness t;
  t.tray.create();
  auto* icon = t.desktop.tray();
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->title(), "Korvel — logging active");
  EXPECT_EQ(icon->image().label, "owl_32.png");
  EXPECT_EQ(icon->visible_labels(), (std::vector<std::string>{"Pause logging", "Quit Korvel"}));
  t.refresh_visible = true;
  EXPECT_EQ(icon->visible_labels(),
            (std::vector<std::string>{"Pause logging", "Refresh session…", "Quit Korvel"}));
  t.refresh_visible = false;

  icon->select("pause");
  EXPECT_FALSE(t.state.is_logging);
  EXPECT_EQ(icon->visible_labels().front(), "Resume logging");
  EXPECT_EQ(icon->title(), "Korvel — logging paused");
  EXPECT_EQ(icon->image().label, "owl_black_32.png");

  icon->select("resume");
  EXPECT_TRUE(t.state.is_logging);
  EXPECT_EQ(icon->title(), "Korvel — logging resumed");
  EXPECT_EQ(icon->image().label, "owl_32.png");
  EXPECT_NE(t.log_text().find("[INFO] Logging paused by user.\n"), std::string::npos);
  EXPECT_NE(t.log_text().find("[INFO] Logging resumed by user.\n"), std::string::npos);
}

TEST(Tray, QuitWaitsAtMostTwoSecondsPerThreadThatNeverStops) {
  TrayHarness t;
  core::StopEvent release;  // the threads ignore the stop event until the test ends
  for (int i = 0; i < 8; ++i) {
    t.threads.add(std::make_unique<deepdive::ModuleThread>("deep-dive-m" + std::to_string(i),
                                                           [&release] { release.wait_real(60); }));
  }
  t.tray.create();
  const double before = t.clock.now();
  t.desktop.tray()->select("quit");
  EXPECT_DOUBLE_EQ(t.clock.now() - before, 16.0);
  EXPECT_TRUE(t.stop.is_set());
  EXPECT_NE(t.log_text().find("[INFO] Korvel stopped by user via tray.\n"), std::string::npos);
  t.tray.run();  // already stopped: returns at once
  release.set();
  t.threads.join_in_order(t.clock, 0);
  core::SystemClock real;
  for (const auto& name : t.threads.names()) EXPECT_EQ(name.rfind("deep-dive-m", 0), 0u);
  t.threads.join_in_order(real, 30);
  EXPECT_TRUE(t.threads.all_finished());
}

TEST(Tray, QuitJoinsThreadsThatHonourTheStopEvent) {
  testing::TempDir dir;
  core::SystemClock clock;
  platform::fake::FakeDesktop desktop(clock);
  Log log(nullptr, [](std::string_view) {});
  CaptureState state;
  deepdive::DeepDiveThreads threads;
  core::StopEvent stop;
  for (int i = 0; i < 3; ++i) {
    threads.add(std::make_unique<deepdive::ModuleThread>("deep-dive-" + std::to_string(i),
                                                         [&stop] { stop.wait_real(60); }));
  }
  Tray tray(desktop, state, log, threads, stop, kAssets);
  tray.create();
  desktop.tray()->select("quit");
  EXPECT_TRUE(threads.all_finished());
}

TEST(Tray, AStoppedModuleHasAGreyedLineUntilItRunsAgain) {
  testing::Harness h;
  CaptureState state;
  deepdive::DeepDiveThreads threads;
  core::StopEvent stop;
  auto health = std::make_shared<deepdive::ModuleHealth>();
  Tray tray(h.desktop, state, h.log, threads, stop, kAssets, RefreshMenuItem{}, {}, health);
  tray.create();
  auto* icon = h.desktop.tray();
  EXPECT_EQ(icon->visible_labels(), (std::vector<std::string>{"Pause logging", "Quit Korvel"}));

  health->set_stopped({"zoom_deep_dive", core::WallTime{testing::kStart + 20}});
  health->set_stopped({"excel_deep_dive", core::WallTime{testing::kStart + 10}});
  EXPECT_EQ(
      icon->visible_labels(),
      (std::vector<std::string>{"Pause logging", "Excel capture stopped — restarts at 09:00:10",
                                "Zoom capture stopped — restarts at 09:00:20", "Quit Korvel"}));
  // Choosing it does nothing.
  icon->select("excel");
  EXPECT_TRUE(state.is_logging);
  EXPECT_FALSE(stop.is_set());
  EXPECT_EQ(icon->title(), "Korvel — logging active");

  health->set_running("excel_deep_dive");
  EXPECT_EQ(icon->visible_labels(),
            (std::vector<std::string>{
                "Pause logging", "Zoom capture stopped — restarts at 09:00:20", "Quit Korvel"}));
  health->set_running("zoom_deep_dive");
  EXPECT_EQ(icon->visible_labels(), (std::vector<std::string>{"Pause logging", "Quit Korvel"}));
}

}  // namespace
}  // namespace korvel::logger
