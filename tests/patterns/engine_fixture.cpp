#include "engine_fixture.h"

#include <cmath>

#include "core/timestamp.h"
#include "patterns/local_time.h"
#include "patterns/pattern_engine.h"
#include "store/schema.h"
#include "temp_dir.h"

namespace korvel::patterns::testing {

std::string at(int day, int hour, int minute, double second) {
  core::CivilTime t;
  t.year = 2024;
  t.month = 3;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  const double whole = std::floor(second);
  t.second = static_cast<int>(whole);
  t.microsecond = static_cast<int>(std::lround((second - whole) * 1e6));
  return core::format_timestamp(t);
}

EventList make_event_list(const std::vector<EventSpec>& specs) {
  EventList list;
  for (const auto& s : specs) {
    list.add(*parse_local_micros(s.timestamp), event_kind(s.event_type),
             list.app_id(s.display_name));
  }
  list.sort_by_time();
  return list;
}

void EngineTest::SetUp() {
  dir_ = ::korvel::testing::make_unique_temp_dir("korvel-patterns");
  db_ = (dir_ / "korvel.db").string();
  store::create_table(db_, store::kEventsTable);
}

void EngineTest::TearDown() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void EngineTest::add_events(const std::vector<EventSpec>& rows) {
  store::Connection conn(db_);
  store::Transaction transaction(conn);
  auto stmt = conn.prepare(
      "INSERT INTO events (timestamp, event_type, app_name, window_title, detail) "
      "VALUES (?, ?, ?, ?, '')");
  for (const auto& r : rows) {
    stmt.reset();
    stmt.bind_all({r.timestamp, r.event_type, r.display_name, "window of " + r.display_name});
    while (stmt.step()) {
    }
  }
  transaction.commit();
}

void EngineTest::exec(const std::string& sql, const std::vector<store::Value>& params) {
  store::execute(db_, sql, params);
}

void EngineTest::mark_do_not_track(const std::vector<std::string>& app_names) {
  exec(std::string(store::kDeepDiveConfigTable.create_sql));
  for (const auto& name : app_names) {
    exec(
        "INSERT INTO deep_dive_config (app_name, enabled, do_not_track, module) VALUES (?, 0, 1, "
        "'unknown')",
        {name});
  }
}

std::string EngineTest::run_engine() {
  std::ostringstream out;
  EngineContext ctx{db_, clock_, out};
  const EngineEnd end = run_pattern_engine(ctx);
  const bool no_events = out.str().find("No events found in database.") != std::string::npos;
  EXPECT_EQ(end, no_events ? EngineEnd::kNoEvents : EngineEnd::kComplete);
  return out.str();
}

std::vector<PatternRow> EngineTest::patterns(const std::string& type) {
  std::vector<PatternRow> rows;
  for (const auto& r : store::query(
           db_, "SELECT pattern_type, description, confidence, detail FROM patterns ORDER BY id")) {
    PatternRow row{std::get<std::string>(r[0]), std::get<std::string>(r[1]), std::get<double>(r[2]),
                   std::nullopt};
    if (auto* s = std::get_if<std::string>(&r[3])) row.detail = *s;
    if (type.empty() || row.pattern_type == type) rows.push_back(row);
  }
  return rows;
}

}  // namespace korvel::patterns::testing
