// Reads one table in short read transactions: rows come in ascending id, one bounded id
// range per statement run, so that a logger waiting to append a row is never kept waiting
// long by a reader of a large table. Use on a connection with no transaction open.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "store/db.h"

namespace korvel::store {

// Rows are read in id ranges of this width; each range is one short read transaction.
inline constexpr std::int64_t DEFAULT_SCAN_CHUNK_IDS = 20000;

struct ChunkedScan {
  // Table name, select list and condition are constants of this program, never outside
  // input; values from outside go into `params`.
  std::string_view table;
  std::string_view columns;    // selected after the id, which is always column 0
  std::string_view condition;  // extra WHERE condition or empty
  std::vector<Value> params;
  std::int64_t chunk_ids = DEFAULT_SCAN_CHUNK_IDS;
  // Called around every statement run: the spans in which the table is held for reading.
  std::function<void()> on_read_start;
  std::function<void()> on_read_end;
};

// Calls `on_row` for every matching row whose id is at most the table's highest id when the
// scan starts (rows appended meanwhile belong to the next reader), in ascending id. Returns
// the number of rows passed on.
std::int64_t scan_in_chunks(Connection& conn, const ChunkedScan& scan,
                            const std::function<void(const Statement&)>& on_row);

}  // namespace korvel::store
