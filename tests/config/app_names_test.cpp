#include "config/app_names.h"

#include <gtest/gtest.h>

namespace korvel::config {
namespace {

TEST(AppNames, TablesHaveTheirSizes) {
  EXPECT_EQ(shared_app_names().size(), 52u);
  EXPECT_EQ(engine_app_names().size(), 46u);
  EXPECT_EQ(dashboard_app_names().size(), 46u);
  EXPECT_EQ(engine_noise_apps().size(), 22u);
  EXPECT_EQ(dashboard_noise_apps().size(), 29u);
  EXPECT_EQ(sync_noise_apps().size(), 21u);
}

TEST(AppNames, CleanNameDiffersByComponent) {
  struct Case {
    const char* raw;
    const char* shared;
    const char* engine;
    const char* dashboard;
  } cases[] = {
      {"EXCEL.EXE", "Microsoft Excel", "Microsoft Excel", "Microsoft Excel"},
      {"excel.exe", "Microsoft Excel", "Microsoft Excel", "Microsoft Excel"},
      {"EXCEL", "EXCEL", "EXCEL", "EXCEL"},
      {"Excel", "Excel", "Excel", "Excel"},
      {"olk", "Outlook", "Microsoft Outlook", "Outlook"},
      {"lync", "Microsoft Teams", "lync", "lync"},
      {"claude", "claude", "Claude", "Claude"},
      {"  Chrome ", "Google Chrome", "Google Chrome", "Google Chrome"},
      {"chrome.exe", "Google Chrome", "Google Chrome", "Google Chrome"},
      {"MyTool", "MyTool", "MyTool", "MyTool"},
      {" MyTool ", " MyTool ", " MyTool ", " MyTool "},
      {"", "Unknown", "Unknown", "Unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clean_app_name(c.raw), c.shared) << c.raw;
    EXPECT_EQ(clean_app_name(engine_app_names(), c.raw), c.engine) << c.raw;
    EXPECT_EQ(clean_app_name(dashboard_app_names(), c.raw), c.dashboard) << c.raw;
  }
}

TEST(AppNames, NoiseDiffersByComponent) {
  struct Case {
    const char* name;
    bool engine;
    bool dashboard;
    bool sync;
  } cases[] = {
      {"lockapp", true, true, true},
      {"lock screen", true, false, false},  // the engine compares display names
      {"taskhostw", true, false, false},
      {"csrss", true, true, false},
      {"CSRSS", true, true, false},
      {"winlogon", false, true, false},
      {"tembrix dashboard", true, false, false},
      {"korvel dashboard", false, false, false},
      {"dwm.exe", false, false, false},
      {"chrome", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_noise(engine_noise_apps(), c.name), c.engine) << c.name;
    EXPECT_EQ(is_noise(dashboard_noise_apps(), c.name), c.dashboard) << c.name;
    EXPECT_EQ(is_noise(sync_noise_apps(), c.name), c.sync) << c.name;
  }
  // lockapp reaches the engine as its display name.
  EXPECT_TRUE(is_noise(engine_noise_apps(), clean_app_name(engine_app_names(), "LockApp")));
}

}  // namespace
}  // namespace korvel::config
