#include "store/active_time.h"

#include <gtest/gtest.h>

#include "core/timestamp.h"
#include "store/schema.h"
#include "temp_dir.h"

namespace korvel::store {
namespace {

PresenceSign input(double t) { return {t, false, false}; }
PresenceSign focus(double t) { return {t, false, true}; }
PresenceSign lock(double t) { return {t, true, true}; }

TEST(ActiveTimeTest, PresentWhileSignsComeWithinTheGap) {
  const double gap = ACTIVE_GAP_SECONDS;
  struct Case {
    const char* what;
    std::vector<PresenceSign> signs;
    double from, to;
    double present;
  } cases[] = {
      {"signs inside the gap", {focus(0), input(100), input(250)}, 0, 1000, 250},
      {"a silence exactly on the gap", {focus(0), input(gap)}, 0, 1000, gap},
      {"a silence just over the gap", {focus(0), input(gap + 0.5)}, 0, 1000, 0},
      {"a window left in front for 40 minutes",
       {focus(0), input(60), input(60 + 2400), focus(60 + 2410)},
       0,
       3000,
       70},
      {"the lock screen until another window comes",
       {focus(0), input(50), lock(60), input(70), input(90), focus(200), input(230)},
       0,
       1000,
       90},
      {"signs out of order", {input(250), focus(0), input(100)}, 0, 1000, 250},
      {"only part of a stretch asked for", {focus(0), input(100), input(200)}, 50, 150, 100},
      {"a window before the signs", {focus(500), input(600)}, 0, 400, 0},
      {"an empty window", {focus(0), input(100)}, 80, 80, 0},
      {"no signs", {}, 0, 1000, 0},
  };
  for (const Case& c : cases) {
    const ActiveTime active(c.signs);
    EXPECT_DOUBLE_EQ(active.seconds_between(c.from, c.to), c.present) << c.what;
  }
}

TEST(ActiveTimeTest, StretchesAreJoinedAndSummed) {
  const ActiveTime active({focus(0), input(100), input(1000), input(1100), input(1150)});
  ASSERT_EQ(active.spans().size(), 2u);
  EXPECT_DOUBLE_EQ(active.spans()[1].start, 1000);
  EXPECT_DOUBLE_EQ(active.spans()[1].end, 1150);
  EXPECT_DOUBLE_EQ(active.total_seconds(), 250);
  EXPECT_DOUBLE_EQ(active.seconds_between(50, 1120), 50 + 120);
}

TEST(ActiveTimeTest, ReadFromBaseEventsAndDeepDiveRows) {
  testing::TempDir dir{"korvel-active"};
  const std::string db = dir.file("korvel.db");
  create_table(db, kEventsTable);
  create_table(db, kExcelEventsTable);
  const auto event = [&](const char* t, const char* type, const char* app) {
    execute(db, "INSERT INTO events (timestamp, event_type, app_name) VALUES (?, ?, ?)",
            {std::string(t), std::string(type), std::string(app)});
  };
  event("2025-03-03T09:00:00", "app_focus", "EXCEL.EXE");
  event("2025-03-03T09:02:00", "mouse_click", "EXCEL.EXE");
  event("2025-03-03T09:03:00", "pause", "EXCEL.EXE");  // not a sign of the person
  event("2025-03-03T09:10:00", "app_focus", "LockApp.exe");
  event("2025-03-03T09:11:00", "keyboard_burst", "LockApp.exe");
  event("2025-03-03T09:40:00", "app_focus", "EXCEL.EXE");
  execute(db, "INSERT INTO excel_events (timestamp, event_type) VALUES (?, ?)",
          {std::string("2025-03-03T09:06:00"), std::string("sheet_enter")});
  Connection conn(db);
  const ActiveTime active = read_active_time(conn);
  const double nine = *core::timestamp_seconds("2025-03-03T09:00:00");
  // 09:00 to 09:10 through the sheet row; the lock screen until 09:40 is away.
  EXPECT_DOUBLE_EQ(active.seconds_between(nine, nine + 3600), 600);
}

}  // namespace
}  // namespace korvel::store
