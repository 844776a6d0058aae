// The "What is recorded" page: a self-contained local HTML page that shows the person at the
// PC what Korvel holds about their work (rows per kind of capture today and overall, the
// applications seen, the latest window titles, which never leave the PC) and exactly what
// the next upload would send. Built on the caller's thread; reads only, except the page file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "core/clock.h"
#include "core/json_text.h"
#include "store/activity.h"
#include "sync/preview.h"
#include "sync/sync_config.h"
#include "vocabulary/capture_tables.h"

namespace korvel::transparency {

inline constexpr const char* PAGE_FILE = "what_is_recorded.html";
// Focus changes listed with their window titles.
inline constexpr int RECENT_TITLES = 15;

// A part of the capture that stopped after a failure and starts again by itself.
struct StoppedCapture {
  std::string module;       // e.g. "excel_deep_dive"
  std::string application;  // e.g. "Excel"
  std::string restart_at;   // local time, HH:MM:SS
};

struct PageSources {
  // The data home: last_run.json is read from it and the page is written into it.
  std::filesystem::path home;
  std::string db_path;
  std::filesystem::path auth_state;
  // The consultant's upload switch as last pulled into config.ini.
  bool uploads_on = true;
  // What the preview's push would use.
  sync::SyncConfig sync;
  // Filled by the logger, which alone knows them.
  std::vector<StoppedCapture> stopped_captures;
  // The tables counted, with their labels; tests add records of their own.
  vocabulary::CaptureTables capture_tables = vocabulary::kCaptureTables;
};

struct PageData {
  std::string generated_at;  // local time
  std::string today;         // local date, YYYY-MM-DD
  std::vector<store::CaptureCount> counts;
  std::vector<store::AppSeen> apps;
  store::DateSpan span;
  std::vector<store::FocusRow> recent;
  std::string database_problem;  // set when the database could not be read
  std::vector<StoppedCapture> stopped_captures;

  bool uploads_on = true;
  core::Json last_run;  // the object of last_run.json; null when absent or unreadable
  std::string last_run_problem;
  core::Json auth_state;  // object; empty when there is no rejection on record

  std::optional<sync::UploadPreview> preview;
  std::string preview_problem;
};

// The sources as the settings give them (data home, database, upload switch, push values).
PageSources sources_from_settings(const config::Settings& settings);
// The same from settings loaded afresh (config.ini may have been rewritten by a pull since the
// logger started); `fallback` when they cannot be loaded.
PageSources current_sources(const PageSources& fallback);

PageData gather_page_data(const PageSources& sources, core::Clock& clock);

// The whole page; every stored or received value is escaped, nothing is loaded from elsewhere.
std::string render_page(const PageData& data);

// Gathers, renders and replaces the page in the data home; returns its path. Throws when the
// page cannot be written.
std::filesystem::path write_page(const PageSources& sources, core::Clock& clock);

}  // namespace korvel::transparency
