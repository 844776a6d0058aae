// Test helpers: a temporary folder and an activity database built with plain SQL, in the
// shape the logger, the pattern engine and the consultant-side tools leave it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/env.h"
#include "store/db.h"
#include "store/schema.h"
#include "temp_dir.h"

namespace korvel::dashboard::testing {

using TempDir = ::korvel::testing::TempDir;

class ActivityDb {
 public:
  // Creates events and patterns as their writers do, and the two consultant-side tables
  // unless told otherwise.
  explicit ActivityDb(std::filesystem::path file, bool with_recommendations = true,
                      bool with_discovery = true)
      : path_(file.string()) {
    store::create_table(path_, store::kEventsTable);
    store::create_table(path_, store::kPatternsTable);
    if (with_recommendations) {
      store::execute(path_,
                     "CREATE TABLE recommendations (pattern_type TEXT NOT NULL, "
                     "pattern_description TEXT, tool_suggestion TEXT, time_saving_per_day, "
                     "complexity TEXT, recommendation TEXT, likely_processes TEXT, "
                     "confirmation_questions TEXT, automation_scenarios TEXT, priority_score REAL, "
                     "generated_at TEXT)");
    }
    if (with_discovery) {
      store::execute(path_,
                     "CREATE TABLE discovery_notes (recommendation_id INTEGER, question TEXT, "
                     "answer TEXT, updated_at TEXT)");
    }
  }

  const std::string& path() const { return path_; }

  void event(const std::string& timestamp, const std::string& type, const store::Value& app) {
    store::execute(path_, "INSERT INTO events (timestamp, event_type, app_name) VALUES (?, ?, ?)",
                   {timestamp, type, app});
  }
  void focus(const std::string& timestamp, const store::Value& app) {
    event(timestamp, "app_focus", app);
  }
  // Many events in one transaction.
  void bulk_events(int count, const std::string& timestamp, const std::string& app) {
    store::Connection conn(path_);
    store::Transaction transaction(conn);
    auto stmt = conn.prepare(
        "INSERT INTO events (timestamp, event_type, app_name) VALUES (?, 'mouse_click', ?)");
    for (int i = 0; i < count; ++i) {
      stmt.bind_all({timestamp, app});
      stmt.step();
      stmt.reset();
    }
    transaction.commit();
  }
  void pattern(const std::string& type, const std::string& description, double confidence,
               const store::Value& detail = {}) {
    store::execute(path_,
                   "INSERT INTO patterns (detected_at, pattern_type, description, confidence, "
                   "detail) VALUES ('2025-03-06T02:00:00', ?, ?, ?, ?)",
                   {type, description, confidence, detail});
  }
  void recommendation(const std::string& type, const store::Value& text,
                      const store::Value& complexity, const store::Value& tool,
                      const store::Value& saving, double priority,
                      const std::string& generated_at = "2025-03-06T09:00:00") {
    store::execute(path_,
                   "INSERT INTO recommendations (pattern_type, tool_suggestion, "
                   "time_saving_per_day, complexity, recommendation, priority_score, "
                   "generated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {type, tool, saving, complexity, text, priority, generated_at});
  }
  void note(const store::Value& question, const store::Value& answer) {
    store::execute(path_, "INSERT INTO discovery_notes (question, answer) VALUES (?, ?)",
                   {question, answer});
  }

 private:
  std::string path_;
};

// Settings read only from the test's config.ini, whatever the environment holds.
inline void clear_profile_environment() {
  for (const char* name :
       {"KORVEL_HOME", "KORVEL_DB_PATH", "KORVEL_CLIENT_NAME", "KORVEL_COMPANY",
        "KORVEL_COMPANY_SIZE", "KORVEL_INDUSTRY", "KORVEL_STAFF_ROLE", "KORVEL_MAIN_TASKS",
        "KORVEL_TOOLS_USED", "KORVEL_AUDIT_MODE", "KORVEL_ROLE_DESCRIPTION"}) {
    core::set_env(name, std::nullopt);
  }
}

}  // namespace korvel::dashboard::testing
