#include "store/schema.h"

#include "store/db.h"

namespace korvel::store {

const TableSchema kPatternsTable{
    "patterns",
    "CREATE TABLE IF NOT EXISTS patterns ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, detected_at TEXT NOT NULL, pattern_type TEXT NOT NULL, "
    "description TEXT NOT NULL, confidence REAL NOT NULL, detail TEXT)",
    "Patterns table ready."};

const TableSchema kDeepDiveConfigTable{
    "deep_dive_config",
    "CREATE TABLE IF NOT EXISTS deep_dive_config (app_name TEXT UNIQUE, enabled INTEGER, "
    "do_not_track INTEGER, module TEXT, enabled_at TEXT, dnt_at TEXT)",
    ""};

const TableSchema kRecommendationsTable{
    "recommendations",
    "CREATE TABLE IF NOT EXISTS recommendations (pattern_type TEXT NOT NULL, "
    "pattern_description TEXT, tool_suggestion TEXT, time_saving_per_day TEXT, complexity TEXT, "
    "recommendation TEXT, likely_processes TEXT, confirmation_questions TEXT, "
    "automation_scenarios TEXT, priority_score REAL, generated_at TEXT)",
    ""};

const TableSchema kDiscoveryNotesTable{
    "discovery_notes",
    "CREATE TABLE IF NOT EXISTS discovery_notes (recommendation_id INTEGER, question TEXT, "
    "answer TEXT, updated_at TEXT)",
    ""};

// Same columns as recommendations, in rank order.
const TableSchema kRecommendationReserveTable{
    "recommendation_reserve",
    "CREATE TABLE IF NOT EXISTS recommendation_reserve (rec_key TEXT PRIMARY KEY, pattern_type "
    "TEXT NOT NULL, pattern_description TEXT, tool_suggestion TEXT, time_saving_per_day TEXT, "
    "complexity TEXT, recommendation TEXT, likely_processes TEXT, confirmation_questions TEXT, "
    "automation_scenarios TEXT, priority_score REAL, rank INTEGER, generated_at TEXT)",
    ""};

// A row counts as the step's own only while its id and description still match, so a
// hand-written row that reuses a freed id is never claimed.
const TableSchema kRecommendationOriginTable{
    "recommendation_origin",
    "CREATE TABLE IF NOT EXISTS recommendation_origin (rec_key TEXT PRIMARY KEY, "
    "rec_rowid INTEGER NOT NULL, pattern_description TEXT NOT NULL, dropped INTEGER NOT NULL "
    "DEFAULT 0)",
    ""};

void create_table(const std::string& db_path, const TableSchema& table) {
  Connection conn(db_path);
  conn.exec(table.create_sql);
}

std::optional<std::string> detail_json(const core::Json& detail) {
  if (!detail.is_object() || detail.empty()) return std::nullopt;
  return core::dumps(detail);
}

}  // namespace korvel::store
