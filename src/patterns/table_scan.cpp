#include "patterns/table_scan.h"

#include <limits>
#include <optional>
#include <string>

namespace korvel::patterns {
namespace {

// Runs a one-row query on the id column and returns its integer, if any.
std::optional<std::int64_t> single_id(store::Connection& conn, const std::string& sql,
                                      std::optional<std::int64_t> param, std::string_view table,
                                      const EngineContext& ctx) {
  store::Statement stmt = conn.prepare(sql);
  if (param) stmt.bind(1, *param);
  if (ctx.observer) ctx.observer->read_started(table);
  std::optional<std::int64_t> id;
  try {
    if (stmt.step() && !stmt.is_null(0)) id = stmt.column_int(0);
  } catch (...) {
    if (ctx.observer) ctx.observer->read_finished(table);
    throw;
  }
  stmt.reset();
  if (ctx.observer) ctx.observer->read_finished(table);
  return id;
}

}  // namespace

std::int64_t scan_table(store::Connection& conn, const TableScan& scan, const EngineContext& ctx,
                        const std::function<void(const store::Statement&)>& on_row) {
  const std::string table(scan.table);
  const auto last_id =
      single_id(conn, "SELECT max(id) FROM " + table, std::nullopt, scan.table, ctx);
  if (!last_id) return 0;
  const std::string next_sql = "SELECT id FROM " + table + " WHERE id > ?1 ORDER BY id LIMIT 1";
  std::string chunk_sql = "SELECT id";
  if (!scan.columns.empty()) chunk_sql += ", " + std::string(scan.columns);
  chunk_sql += " FROM " + table + " WHERE id >= ?1 AND id <= ?2";
  if (!scan.condition.empty()) chunk_sql += " AND (" + std::string(scan.condition) + ")";
  chunk_sql += " ORDER BY id";
  store::Statement chunk = conn.prepare(chunk_sql);

  const std::int64_t width = ctx.chunk_ids > 0 ? ctx.chunk_ids : kDefaultChunkIds;
  std::int64_t passed = 0;
  std::optional<std::int64_t> after;
  while (true) {
    // Jump over gaps in the ids so sparse ids never cost empty ranges.
    std::optional<std::int64_t> first =
        after ? single_id(conn, next_sql, *after, scan.table, ctx)
              : single_id(conn, "SELECT min(id) FROM " + table, std::nullopt, scan.table, ctx);
    if (!first || *first > *last_id) break;
    const std::int64_t last = *first > *last_id - (width - 1) ? *last_id : *first + (width - 1);

    chunk.reset();
    chunk.bind(1, *first).bind(2, last);
    for (std::size_t i = 0; i < scan.params.size(); ++i) {
      chunk.bind(static_cast<int>(i + 3), scan.params[i]);
    }
    if (ctx.observer) ctx.observer->read_started(scan.table);
    try {
      while (chunk.step()) {
        on_row(chunk);
        ++passed;
      }
    } catch (...) {
      chunk.reset();
      if (ctx.observer) ctx.observer->read_finished(scan.table);
      throw;
    }
    chunk.reset();
    if (ctx.observer) ctx.observer->read_finished(scan.table);
    if (last == *last_id) break;
    after = last;
  }
  return passed;
}

bool table_has_rows(store::Connection& conn, std::string_view table, const EngineContext& ctx) {
  return single_id(conn, "SELECT id FROM " + std::string(table) + " ORDER BY id LIMIT 1",
                   std::nullopt, table, ctx)
      .has_value();
}

}  // namespace korvel::patterns
