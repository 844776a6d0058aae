// Row writing shared by the benchmark data generators: stored local timestamps from
// microseconds and a per-table insert that writes a visit's rows in time order.
// Single-threaded.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "core/timestamp.h"
#include "store/db.h"
#include "store/schema.h"

namespace korvel::bench {

inline constexpr std::int64_t kSecond = 1'000'000;
inline constexpr std::int64_t kDay = 86400 * kSecond;

inline std::string stamp(std::int64_t micros) {
  const std::int64_t day = micros >= 0 ? micros / kDay : (micros - kDay + 1) / kDay;
  core::CivilTime t = core::civil_from_seconds(static_cast<double>(day) * 86400.0);
  std::int64_t rest = micros - day * kDay;
  t.microsecond = static_cast<int>(rest % kSecond);
  rest /= kSecond;
  t.second = static_cast<int>(rest % 60);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.hour = static_cast<int>(rest / 3600);
  return core::format_timestamp(t);
}

inline std::optional<std::string> detail(const core::Json& j) { return store::detail_json(j); }

inline store::Value text(const char* s) { return std::string(s); }
inline store::Value text(std::string s) { return s; }
inline store::Value maybe(const std::optional<std::string>& s) {
  return s ? store::Value(*s) : store::Value(std::monostate{});
}

struct TimedRow {
  std::int64_t micros;
  std::vector<store::Value> values;  // after the timestamp
};

// One table's insert statement and the rows of the current visit, written in time order.
class TableWriter {
 public:
  TableWriter(store::Connection& conn, std::string_view table, std::string_view columns, int count)
      : stmt_(conn.prepare(sql(table, columns, count))), name_(table) {}

  void add(std::int64_t micros, std::vector<store::Value> values) {
    pending_.push_back({micros, std::move(values)});
  }
  std::int64_t flush(std::int64_t limit = -1) {
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const TimedRow& a, const TimedRow& b) { return a.micros < b.micros; });
    std::int64_t written = 0;
    for (auto& row : pending_) {
      if (limit >= 0 && written >= limit) break;
      stmt_.reset();
      stmt_.bind(1, stamp(row.micros));
      for (std::size_t i = 0; i < row.values.size(); ++i) {
        stmt_.bind(static_cast<int>(i + 2), row.values[i]);
      }
      while (stmt_.step()) {
      }
      ++written;
    }
    pending_.clear();
    total_ += written;
    return written;
  }
  std::int64_t total() const { return total_; }
  const std::string& name() const { return name_; }

 private:
  static std::string sql(std::string_view table, std::string_view columns, int count) {
    std::string marks = "?";
    for (int i = 0; i < count; ++i) marks += ", ?";
    return "INSERT INTO " + std::string(table) + " (timestamp, " + std::string(columns) +
           ") VALUES (" + marks + ")";
  }
  store::Statement stmt_;
  std::string name_;
  std::vector<TimedRow> pending_;
  std::int64_t total_ = 0;
};

// The writers of the activity tables, with the columns the capture fills.
struct ActivityWriters {
  explicit ActivityWriters(store::Connection& conn)
      : events(conn, "events", "event_type, app_name, window_title, detail", 4),
        excel(conn, "excel_events", "event_type, sheet_name, workbook_name, detail", 4),
        outlook(conn, "outlook_events", "event_type, folder_name, detail", 3),
        word(conn, "word_events", "event_type, document_name, detail", 3),
        ppt(conn, "powerpoint_events", "event_type, presentation, slide_number, detail", 4),
        teams(conn, "teams_events", "event_type, channel_name, detail", 3),
        zoom(conn, "zoom_events", "event_type, detail", 2),
        sap(conn, "sap_events", "event_type, tcode, system_id, screen_no, detail", 5),
        accounting(conn, "accounting_events", "event_type, app, module, org_name, detail", 5) {}

  std::array<TableWriter*, 8> deep_dive() {
    return {&excel, &outlook, &word, &ppt, &teams, &zoom, &sap, &accounting};
  }
  std::array<const TableWriter*, 8> deep_dive() const {
    return {&excel, &outlook, &word, &ppt, &teams, &zoom, &sap, &accounting};
  }

  TableWriter events, excel, outlook, word, ppt, teams, zoom, sap, accounting;
};

}  // namespace korvel::bench
