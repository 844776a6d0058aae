#include "store/schema.h"

#include "store/db.h"

namespace korvel::store {

const TableSchema kEventsTable{
    "events",
    "CREATE TABLE IF NOT EXISTS events ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL, event_type TEXT NOT NULL, "
    "app_name TEXT, window_title TEXT, detail TEXT)",
    "Database initialised successfully."};

const TableSchema kExcelEventsTable{
    "excel_events",
    "CREATE TABLE IF NOT EXISTS excel_events ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL, event_type TEXT NOT NULL, "
    "sheet_name TEXT, workbook_name TEXT, detail TEXT)",
    "Excel deep-dive table ready."};

const TableSchema kOutlookEventsTable{
    "outlook_events",
    "CREATE TABLE IF NOT EXISTS outlook_events ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL, event_type TEXT NOT NULL, "
    "folder_name TEXT, detail TEXT)",
    "Outlook deep-dive table ready."};

const TableSchema kWordEventsTable{
    "word_events",
    "CREATE TABLE IF NOT EXISTS word_events ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL, event_type TEXT NOT NULL, "
    "document_name TEXT, detail TEXT)",
    "Word deep-dive table ready."};

const TableSchema kPowerpointEventsTable{
    "powerpoint_events",
    "CREATE TABLE IF NOT EXISTS powerpoint_events ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL, event_type TEXT NOT NULL, "
    "presentation TEXT, slide_number INTEGER, detail TEXT)",
    "PowerPoint deep-dive table ready."};

const TableSchema kTeamsEventsTable{
    "teams_events",
    "CREATE TABLE IF NOT EXISTS teams_events ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL, event_type TEXT NOT NULL, "
    "channel_name TEXT, detail TEXT)",
    "Teams deep-dive table ready."};

const TableSchema kZoomEventsTable{
    "zoom_events",
    "CREATE TABLE IF NOT EXISTS zoom_events ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL, event_type TEXT NOT NULL, "
    "detail TEXT)",
    "Zoom deep-dive table ready."};

const TableSchema kSapEventsTable{
    "sap_events",
    "CREATE TABLE IF NOT EXISTS sap_events ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL, event_type TEXT NOT NULL, "
    "tcode TEXT, system_id TEXT, screen_no INTEGER, detail TEXT)",
    "SAP deep-dive table ready."};

const TableSchema kAccountingEventsTable{
    "accounting_events",
    "CREATE TABLE IF NOT EXISTS accounting_events ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL, event_type TEXT NOT NULL, "
    "app TEXT, module TEXT, org_name TEXT, detail TEXT)",
    "Accounting (QB/Xero) deep-dive table ready."};

const TableSchema kPatternsTable{
    "patterns",
    "CREATE TABLE IF NOT EXISTS patterns ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, detected_at TEXT NOT NULL, pattern_type TEXT NOT NULL, "
    "description TEXT NOT NULL, confidence REAL NOT NULL, detail TEXT)",
    "Patterns table ready."};

void create_table(const std::string& db_path, const TableSchema& table) {
  Connection conn(db_path);
  conn.exec(table.create_sql);
}

std::optional<std::string> detail_json(const core::Json& detail) {
  if (!detail.is_object() || detail.empty()) return std::nullopt;
  return core::dumps(detail);
}

}  // namespace korvel::store
