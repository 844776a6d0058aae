#include "store/activity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/chunked_scan.h"
#include "store/schema.h"
#include "temp_dir.h"

namespace korvel::store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ActivityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = dir_.file("korvel.db");
    create_table(db_, kEventsTable);
  }

  void event(const std::string& timestamp, const std::string& type, const Value& app) {
    execute(db_, "INSERT INTO events (timestamp, event_type, app_name) VALUES (?, ?, ?)",
            {timestamp, type, app});
  }
  void focus(const std::string& timestamp, const Value& app) { event(timestamp, "app_focus", app); }

  testing::TempDir dir_{"korvel-activity"};
  std::string db_;
};

TEST_F(ActivityTest, TableExistsTakesTheNameAsData) {
  Connection conn(db_);
  EXPECT_TRUE(table_exists(conn, "events"));
  EXPECT_FALSE(table_exists(conn, "deep_dive_config"));
  EXPECT_FALSE(table_exists(conn, "events' OR '1'='1"));
}

TEST_F(ActivityTest, GapsMeasuredByEachZoneRule) {
  struct Case {
    const char* from;
    const char* to;
    std::optional<double> ignore_offsets;
    std::optional<double> matching_only;
  } cases[] = {
      {"2025-03-03T09:00:00", "2025-03-03T09:10:00", 10.0, 10.0},
      {"2025-03-03T09:00:00+01:00", "2025-03-03T09:10:00", 10.0, std::nullopt},
      {"2025-03-03T09:00:00+01:00", "2025-03-03T09:10:00+00:00", 10.0, 70.0},
      {"2025-03-03T09:00:00", "not a time", std::nullopt, std::nullopt},
      {"2025-03-03 09:00:00.500000", "2025-03-03T09:00:30", 29.5 / 60.0, 29.5 / 60.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(focus_gap_minutes(c.from, c.to, ZoneRule::kIgnoreOffsets), c.ignore_offsets)
        << c.from << " " << c.to;
    EXPECT_EQ(focus_gap_minutes(c.from, c.to, ZoneRule::kMatchingOffsetsOnly), c.matching_only)
        << c.from << " " << c.to;
  }
}

TEST_F(ActivityTest, DwellGapIsAboveZeroAndBelowAnHour) {
  EXPECT_FALSE(is_dwell_gap(0.0));
  EXPECT_TRUE(is_dwell_gap(0.01));
  EXPECT_TRUE(is_dwell_gap(59.99));
  EXPECT_FALSE(is_dwell_gap(60.0));
  EXPECT_FALSE(is_dwell_gap(-5.0));
}

TEST_F(ActivityTest, FocusDwellCreditsEachGapToTheEarlierNonNoiseEvent) {
  focus("2025-03-03T09:00:00", "EXCEL.EXE");
  focus("2025-03-03T09:10:00", "dwm");  // noise: stays in the sequence, credits nothing
  focus("2025-03-03T09:20:00", "teams");
  focus("2025-03-03T09:30:00", "ms-teams");
  focus("2025-03-03T10:29:00", "EXCEL.EXE");  // exactly an hour before the next: not dwell
  focus("2025-03-03T11:29:00", Value{});      // absent name
  focus("2025-03-03T11:34:00", "EXCEL.EXE");  // last: nothing
  event("2025-03-03T09:05:00", "clipboard_copy", "EXCEL.EXE");

  Connection conn(db_);
  const FocusDwell raw = focus_dwell(conn, {config::sync_noise_apps(), nullptr});
  EXPECT_EQ(raw.focus_events, 7);
  ASSERT_EQ(raw.apps.size(), 4u);
  EXPECT_EQ(raw.apps[0].name, "EXCEL.EXE");
  EXPECT_DOUBLE_EQ(raw.apps[0].minutes, 10.0);
  EXPECT_EQ(raw.apps[1].name, "teams");
  EXPECT_EQ(raw.apps[2].name, "ms-teams");
  EXPECT_DOUBLE_EQ(raw.apps[2].minutes, 59.0);
  EXPECT_EQ(raw.apps[3].name, "");
  EXPECT_DOUBLE_EQ(raw.apps[3].minutes, 5.0);
  EXPECT_DOUBLE_EQ(raw.total_minutes, 84.0);

  const FocusDwell shown =
      focus_dwell(conn, {config::dashboard_noise_apps(), &config::dashboard_app_names()});
  ASSERT_EQ(shown.apps.size(), 3u);
  EXPECT_EQ(shown.apps[1].name, "Microsoft Teams");
  EXPECT_DOUBLE_EQ(shown.apps[1].minutes, 69.0);
  EXPECT_EQ(shown.apps[2].name, "Unknown");
}

TEST_F(ActivityTest, DateSpanAndInclusiveDays) {
  Connection conn(db_);
  DateSpan empty = event_date_span(conn);
  EXPECT_FALSE(empty.first);
  EXPECT_FALSE(empty.last);

  event("2025-03-05T08:00:00", "click", "EXCEL.EXE");
  event("2025-03-03T23:50:00.250000", "click", "EXCEL.EXE");
  const DateSpan span = event_date_span(conn);
  EXPECT_EQ(span.first, "2025-03-03T23:50:00.250000");
  EXPECT_EQ(span.last, "2025-03-05T08:00:00");

  const core::CivilTime mar3{2025, 3, 3, 23, 50};
  const core::CivilTime mar5{2025, 3, 5, 8};
  EXPECT_EQ(days_inclusive(mar3, mar5), 3);
  EXPECT_EQ(days_inclusive(mar3, mar3), 1);
  EXPECT_EQ(days_inclusive(mar5, mar3), 1);
  EXPECT_EQ(days_inclusive({2024, 12, 31}, {2025, 3, 1}), 61);
}

TEST_F(ActivityTest, DoNotTrackNamesThroughTheCallersTable) {
  Connection conn(db_);
  EXPECT_THAT(do_not_track_names(conn, config::engine_app_names()), IsEmpty());

  conn.exec(kDeepDiveConfigTable.create_sql);
  conn.exec(
      "INSERT INTO deep_dive_config (app_name, do_not_track) VALUES ('bplus64', 1), "
      "('olk', 1), ('lync', 1), ('chrome', 0)");
  EXPECT_THAT(do_not_track_names(conn, config::engine_app_names()),
              ElementsAre("Bloomberg Terminal", "Microsoft Outlook", "lync"));
  EXPECT_THAT(do_not_track_names(conn, config::shared_app_names()),
              ElementsAre("Bloomberg Terminal", "Microsoft Teams", "Outlook"));

  conn.exec("DROP TABLE deep_dive_config");
  conn.exec("CREATE TABLE deep_dive_config (app_name TEXT)");
  EXPECT_THROW(do_not_track_names(conn, config::engine_app_names()), DbError);
}

// More rows than one read chunk, so the counts are summed across chunks.
TEST_F(ActivityTest, CaptureCountsAndApplicationsSpanReadChunks) {
  Connection conn(db_);
  conn.exec("BEGIN");
  for (int i = 0; i < DEFAULT_SCAN_CHUNK_IDS + 5; ++i) {
    conn.run("INSERT INTO events (timestamp, event_type, app_name) VALUES (?, ?, ?)",
             {std::string(i % 2 ? "2025-03-04T09:00:00" : "2025-03-03T09:00:00"),
              std::string(i % 3 ? "mouse_click" : "app_focus"),
              std::string(i % 4 ? "EXCEL.EXE" : "excel.exe")});
  }
  conn.exec("COMMIT");
  event("2025-03-04T10:00:00", "app_focus", std::monostate{});
  const std::int64_t n = DEFAULT_SCAN_CHUNK_IDS + 5;  // 20005: 6669 app_focus, 13336 clicks

  const auto counts = capture_counts(conn, "2025-03-04");
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[0].event_type, "app_focus");
  EXPECT_EQ(counts[0].total, 6669 + 1);
  EXPECT_EQ(counts[0].on_date, 3334 + 1);
  EXPECT_EQ(counts[1].event_type, "mouse_click");
  EXPECT_EQ(counts[0].total + counts[1].total, n + 1);
  EXPECT_EQ(counts[0].on_date + counts[1].on_date, n / 2 + 1);

  // Both raw names are one application; the row without a name is left out.
  const auto apps = applications_seen(conn, config::shared_app_names(), "2025-03-04");
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].total, n);
  EXPECT_EQ(apps[0].on_date, n / 2);
}

}  // namespace
}  // namespace korvel::store
