// Reads one table in short read transactions: rows are fetched in ascending id, one bounded
// id range per statement run, so a logger waiting to append is never kept waiting long.
// Called from the engine's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "patterns/engine_context.h"
#include "store/db.h"

namespace korvel::patterns {

struct TableScan {
  // Table name, select list and condition are constants of this program, never outside
  // input; values from outside go into `params`.
  std::string_view table;
  std::string_view columns;    // selected after the id, which is always column 0
  std::string_view condition;  // extra WHERE condition or empty
  std::vector<store::Value> params;
};

// Calls `on_row` for every matching row whose id is at most the table's highest id when the
// scan starts (rows appended meanwhile belong to the next run), in ascending id. Returns the
// number of rows passed on.
std::int64_t scan_table(store::Connection& conn, const TableScan& scan, const EngineContext& ctx,
                        const std::function<void(const store::Statement&)>& on_row);

// Whether the table holds at least one row (one indexed look-up).
bool table_has_rows(store::Connection& conn, std::string_view table, const EngineContext& ctx);

}  // namespace korvel::patterns
