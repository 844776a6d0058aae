#include "store/chunked_scan.h"

#include <optional>
#include <string>

namespace korvel::store {
namespace {

// Marks a span of reading for the scan's observers, also when the read throws.
class ReadSpan {
 public:
  explicit ReadSpan(const ChunkedScan& scan) : scan_(scan) {
    if (scan_.on_read_start) scan_.on_read_start();
  }
  ~ReadSpan() {
    if (scan_.on_read_end) scan_.on_read_end();
  }
  ReadSpan(const ReadSpan&) = delete;
  ReadSpan& operator=(const ReadSpan&) = delete;

 private:
  const ChunkedScan& scan_;
};

// Runs a one-row query on the id column and returns its integer, if any.
std::optional<std::int64_t> single_id(Connection& conn, const std::string& sql,
                                      std::optional<std::int64_t> param, const ChunkedScan& scan) {
  Statement stmt = conn.prepare(sql);
  if (param) stmt.bind(1, *param);
  ReadSpan span(scan);
  std::optional<std::int64_t> id;
  if (stmt.step() && !stmt.is_null(0)) id = stmt.column_int(0);
  stmt.reset();
  return id;
}

}  // namespace

std::int64_t scan_in_chunks(Connection& conn, const ChunkedScan& scan,
                            const std::function<void(const Statement&)>& on_row) {
  const std::string table(scan.table);
  const auto last_id = single_id(conn, "SELECT max(id) FROM " + table, std::nullopt, scan);
  if (!last_id) return 0;
  const std::string next_sql = "SELECT id FROM " + table + " WHERE id > ?1 ORDER BY id LIMIT 1";
  std::string chunk_sql = "SELECT id";
  if (!scan.columns.empty()) chunk_sql += ", " + std::string(scan.columns);
  chunk_sql += " FROM " + table + " WHERE id >= ?1 AND id <= ?2";
  if (!scan.condition.empty()) chunk_sql += " AND (" + std::string(scan.condition) + ")";
  chunk_sql += " ORDER BY id";
  Statement chunk = conn.prepare(chunk_sql);

  const std::int64_t width = scan.chunk_ids > 0 ? scan.chunk_ids : DEFAULT_SCAN_CHUNK_IDS;
  std::int64_t passed = 0;
  std::optional<std::int64_t> after;
  while (true) {
    // Jump over gaps in the ids so sparse ids never cost empty ranges.
    std::optional<std::int64_t> first =
        after ? single_id(conn, next_sql, *after, scan)
              : single_id(conn, "SELECT min(id) FROM " + table, std::nullopt, scan);
    if (!first || *first > *last_id) break;
    const std::int64_t last = *first > *last_id - (width - 1) ? *last_id : *first + (width - 1);

    chunk.reset();
    chunk.bind(1, *first).bind(2, last);
    for (std::size_t i = 0; i < scan.params.size(); ++i) {
      chunk.bind(static_cast<int>(i + 3), scan.params[i]);
    }
    {
      ReadSpan span(scan);
      try {
        while (chunk.step()) {
          on_row(chunk);
          ++passed;
        }
      } catch (...) {
        chunk.reset();
        throw;
      }
      chunk.reset();
    }
    if (last == *last_id) break;
    after = last;
  }
  return passed;
}

}  // namespace korvel::store
