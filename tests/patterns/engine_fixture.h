// Test fixture: a fresh database file in a temp folder, row builders for every table the
// engine reads, and one-call engine runs that return the console text.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "patterns/engine_context.h"
#include "patterns/event_list.h"
#include "store/db.h"

namespace korvel::patterns::testing {

// "2024-03-DDTHH:MM:SS[.ffffff]" on day `day` of March 2024 (day 4 is a Monday).
std::string at(int day, int hour, int minute, double second = 0.0);

struct PatternRow {
  std::string pattern_type;
  std::string description;
  double confidence;
  std::optional<std::string> detail;
};

// An event list built in memory, as load_events would build it from display names.
struct EventSpec {
  std::string timestamp;
  std::string event_type;
  std::string display_name;
};
EventList make_event_list(const std::vector<EventSpec>& specs);

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Adds `events` rows in one transaction (raw app names, as the logger stores them).
  void add_events(const std::vector<EventSpec>& rows);
  // Runs one statement with bound values on its own connection.
  void exec(const std::string& sql, const std::vector<store::Value>& params = {});
  // Creates the portal's switch table and marks these raw names do-not-track.
  void mark_do_not_track(const std::vector<std::string>& app_names);

  std::string run_engine();
  std::vector<PatternRow> patterns(const std::string& type = "");

  std::filesystem::path dir_;
  std::string db_;
  core::FakeClock clock_{1710000000.0};
};

}  // namespace korvel::patterns::testing
