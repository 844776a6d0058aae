// Loading the engine's inputs: the event list with display names, the do-not-track set, and
// the rows of one deep-dive table. Each load opens its own connection and reads each table
// once in short read transactions. Called from the engine's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "patterns/engine_context.h"
#include "patterns/event_list.h"
#include "store/activity.h"
#include "store/db.h"

namespace korvel::patterns {

using NameSet = store::NameSet;

// Every `events` row with its display name (the engine's table). Throws store::DbError when
// the table is missing or unreadable. Prints "Loaded N events from database.".
EventList load_events(const EngineContext& ctx);

// Display names of the applications the portal marked do-not-track; empty (with a warning
// line) when that configuration cannot be read.
NameSet load_do_not_track_apps(const EngineContext& ctx);

struct DeepDiveRead {
  std::string_view table;
  // Application whose do-not-track mark silences this table; none for never.
  std::optional<std::string_view> do_not_track_name;
  std::string_view event_type;
  // Columns passed on; when `timed`, `timestamp` is read first and parsed for the caller.
  std::string_view columns;
  std::string_view extra_condition;  // constant SQL, e.g. "tcode IS NOT NULL"
  bool timed = false;
};

// Handed each qualifying row: the statement (selected columns from index 1, or from index 2
// after the timestamp when timed) and the row's local time in microseconds (0 when untimed).
using DeepDiveRow = std::function<void(const store::Statement&, std::int64_t micros)>;

// Returns false when the table yields nothing: its application is do-not-track (the set is
// read afresh and its line printed again), the table is missing, or it has no rows. Otherwise
// passes every row of the wanted event type to `on_row` and returns true.
bool load_dd_table(const EngineContext& ctx, const DeepDiveRead& read, const DeepDiveRow& on_row);

}  // namespace korvel::patterns
