#include "patterns/table_scan.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace korvel::patterns::testing {
namespace {

// Checks, at the end of every read, that another connection can commit a write at once.
class WriterProbe : public ReadObserver {
 public:
  explicit WriterProbe(std::string db) : db_(std::move(db)) {}
  void read_started(std::string_view) override { ++open_; }
  void read_finished(std::string_view) override {
    --open_;
    ++reads_;
    store::Connection conn(db_);
    conn.exec("PRAGMA busy_timeout = 0");
    conn.run(
        "INSERT INTO events (timestamp, event_type, app_name) VALUES ('2024-03-09T00:00:00', "
        "'probe', 'w')");
  }
  int open_ = 0;
  int reads_ = 0;

 private:
  std::string db_;
};

class TableScanTest : public EngineTest {};

TEST_F(TableScanTest, ChunksReleaseTheDatabaseAndKeepTheStartSnapshot) {
  // Sparse ids: a wide gap must not cost a read per empty range.
  exec(
      "INSERT INTO events (id, timestamp, event_type, app_name) VALUES (1, 'a', 'x', 'A'), "
      "(2, 'b', 'y', 'B'), (3, 'c', 'x', 'C'), (1000000000, 'd', 'x', 'D'), "
      "(1000000001, 'e', 'x', 'E')");
  std::ostringstream out;
  WriterProbe probe(db_);
  EngineContext ctx{db_, clock_, out, &probe, 2};
  store::Connection conn(db_);
  std::vector<std::string> seen;
  const auto n =
      scan_table(conn, {"events", "app_name", "event_type = ?", {std::string("x")}}, ctx,
                 [&](const store::Statement& row) { seen.push_back(row.column_text(1)); });
  // The probe's rows (written during the scan, ids above the start's highest) are not read.
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "C", "D", "E"}));
  EXPECT_EQ(n, 4);
  EXPECT_EQ(probe.open_, 0);
  EXPECT_LT(probe.reads_, 12);
  EXPECT_EQ(std::get<std::int64_t>(
                store::query(db_, "SELECT count(*) FROM events WHERE event_type='probe'")[0][0]),
            probe.reads_);
}

TEST_F(TableScanTest, EmptyTableAndRowCheck) {
  std::ostringstream out;
  EngineContext ctx{db_, clock_, out};
  store::Connection conn(db_);
  int calls = 0;
  EXPECT_EQ(
      scan_table(conn, {"events", "", "", {}}, ctx, [&](const store::Statement&) { ++calls; }), 0);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(table_has_rows(conn, "events", ctx));
  exec("INSERT INTO events (timestamp, event_type) VALUES ('t', 'x')");
  EXPECT_TRUE(table_has_rows(conn, "events", ctx));
}

}  // namespace
}  // namespace korvel::patterns::testing
