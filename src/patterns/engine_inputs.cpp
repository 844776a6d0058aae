#include "patterns/engine_inputs.h"

#include <unordered_map>

#include "config/app_names.h"
#include "patterns/local_time.h"
#include "patterns/table_scan.h"
#include "store/activity.h"

namespace korvel::patterns {
namespace {

void warn_unreadable(const EngineContext& ctx, std::int64_t count, std::string_view table) {
  if (count == 0) return;
  ctx.line("  Warning: left out " + std::to_string(count) + " " + std::string(table) +
           " row(s) with an unreadable timestamp.");
}

}  // namespace

EventList load_events(const EngineContext& ctx) {
  store::Connection conn(ctx.db_path);
  EventList list;
  std::unordered_map<std::string, std::uint32_t> raw_ids;
  std::int64_t unreadable = 0;
  scan_table(conn, {"events", "timestamp, event_type, app_name", "", {}}, ctx,
             [&](const store::Statement& row) {
               const auto micros = parse_local_micros(row.column_text(1));
               if (!micros) {
                 ++unreadable;
                 return;
               }
               std::string raw = row.column_text(3);
               auto it = raw_ids.find(raw);
               if (it == raw_ids.end()) {
                 const std::uint32_t id =
                     list.app_id(config::clean_app_name(config::engine_app_names(), raw));
                 it = raw_ids.emplace(std::move(raw), id).first;
               }
               list.add(*micros, event_kind(row.column_text(2)), it->second);
             });
  list.sort_by_time();
  ctx.line("Loaded " + std::to_string(list.row_count()) + " events from database.");
  warn_unreadable(ctx, unreadable, "events");
  return list;
}

NameSet load_do_not_track_apps(const EngineContext& ctx) {
  NameSet names;
  try {
    store::Connection conn(ctx.db_path);
    names = store::do_not_track_names(conn, config::engine_app_names());
  } catch (const std::exception& e) {
    ctx.line(std::string("  Warning: could not load do_not_track config (") + e.what() +
             ") \u2014 no apps excluded.");
    return {};
  }
  if (!names.empty()) {
    std::string text = "Do Not Track apps excluded from pattern detection: ";
    bool first = true;
    for (const auto& name : names) {
      if (!first) text += ", ";
      first = false;
      text += name;
    }
    ctx.line(text);
  }
  return names;
}

bool load_dd_table(const EngineContext& ctx, const DeepDiveRead& read, const DeepDiveRow& on_row) {
  if (read.do_not_track_name) {
    const NameSet dnt = load_do_not_track_apps(ctx);
    if (dnt.contains(*read.do_not_track_name)) return false;
  }
  store::Connection conn(ctx.db_path);
  if (!store::table_exists(conn, read.table)) return false;
  if (!table_has_rows(conn, read.table, ctx)) return false;

  std::string columns;
  if (read.timed) columns = "timestamp";
  if (!read.columns.empty()) {
    if (!columns.empty()) columns += ", ";
    columns += read.columns;
  }
  std::string condition = "event_type = ?";
  if (!read.extra_condition.empty()) condition += " AND " + std::string(read.extra_condition);

  std::int64_t unreadable = 0;
  scan_table(conn, {read.table, columns, condition, {std::string(read.event_type)}}, ctx,
             [&](const store::Statement& row) {
               if (!read.timed) {
                 on_row(row, 0);
                 return;
               }
               const auto micros = parse_local_micros(row.column_text(1));
               if (!micros) {
                 ++unreadable;
                 return;
               }
               on_row(row, *micros);
             });
  warn_unreadable(ctx, unreadable, read.table);
  return true;
}

}  // namespace korvel::patterns
