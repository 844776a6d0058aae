#include "patterns/table_scan.h"

#include <string>

#include "store/chunked_scan.h"

namespace korvel::patterns {

std::int64_t scan_table(store::Connection& conn, const TableScan& scan, const EngineContext& ctx,
                        const std::function<void(const store::Statement&)>& on_row) {
  store::ChunkedScan chunked{
      scan.table, scan.columns, scan.condition, scan.params, ctx.chunk_ids, {}, {}};
  if (ctx.observer) {
    chunked.on_read_start = [&] { ctx.observer->read_started(scan.table); };
    chunked.on_read_end = [&] { ctx.observer->read_finished(scan.table); };
  }
  return store::scan_in_chunks(conn, chunked, on_row);
}

bool table_has_rows(store::Connection& conn, std::string_view table, const EngineContext& ctx) {
  store::Statement stmt =
      conn.prepare("SELECT id FROM " + std::string(table) + " ORDER BY id LIMIT 1");
  if (ctx.observer) ctx.observer->read_started(table);
  bool found = false;
  try {
    found = stmt.step();
  } catch (...) {
    if (ctx.observer) ctx.observer->read_finished(table);
    throw;
  }
  stmt.reset();
  if (ctx.observer) ctx.observer->read_finished(table);
  return found;
}

}  // namespace korvel::patterns
