#include "store/db.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/text_file.h"
#include "store/schema.h"
#include "temp_dir.h"

namespace korvel::store {
namespace {

namespace fs = std::filesystem;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::korvel::testing::make_unique_temp_dir("korvel_store");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    db_ = core::path_to_utf8(dir_ / "korvel.db");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::string db_;
};

TEST_F(StoreTest, EveryTableIsCreatedOnceAndIdempotently) {
  const TableSchema* tables[] = {
      &kEventsTable,           &kExcelEventsTable, &kOutlookEventsTable, &kWordEventsTable,
      &kPowerpointEventsTable, &kTeamsEventsTable, &kZoomEventsTable,    &kSapEventsTable,
      &kAccountingEventsTable, &kPatternsTable};
  for (const TableSchema* t : tables) {
    EXPECT_FALSE(table_exists(db_, t->name));
    create_table(db_, *t);
    create_table(db_, *t);
    EXPECT_TRUE(table_exists(db_, t->name)) << t->name;
  }
  auto cols = query(db_, "SELECT name FROM pragma_table_info('sap_events') ORDER BY cid");
  std::vector<std::string> names;
  for (const auto& r : cols) names.push_back(value_text(r[0]));
  EXPECT_EQ(names, (std::vector<std::string>{"id", "timestamp", "event_type", "tcode", "system_id",
                                             "screen_no", "detail"}));
}

TEST_F(StoreTest, IdsAreNeverReusedAfterDeletingAllRows) {
  create_table(db_, kPatternsTable);
  const char* insert_sql =
      "INSERT INTO patterns (detected_at, pattern_type, description, confidence, detail) "
      "VALUES (?, ?, ?, ?, ?)";
  for (int i = 0; i < 3; ++i) {
    insert(db_, insert_sql,
           {std::string("2025-03-03T09:00:00"), std::string("habit"), std::string("d"), 0.5,
            std::monostate{}});
  }
  execute(db_, "DELETE FROM patterns");
  const auto id = insert(db_, insert_sql,
                         {std::string("2025-03-03T09:00:00"), std::string("habit"),
                          std::string("d"), 0.5, std::monostate{}});
  EXPECT_EQ(id, 4);
}

TEST_F(StoreTest, BoundValuesAreDataNotSql) {
  create_table(db_, kEventsTable);
  const std::string hostile = "x'); DROP TABLE events; --";
  insert(db_,
         "INSERT INTO events (timestamp, event_type, app_name, window_title, detail) VALUES (?, ?, "
         "?, ?, ?)",
         {std::string("2025-03-03T09:00:00"), std::string("app_focus"), hostile, hostile,
          std::string()});
  auto rows = query(db_, "SELECT app_name, detail FROM events WHERE app_name = ?", {hostile});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(value_text(rows[0][0]), hostile);
  EXPECT_EQ(value_text(rows[0][1]), "");
}

TEST(DetailJson, EmptyMapIsNullAndTextIsEscaped) {
  EXPECT_FALSE(detail_json(core::Json::object()).has_value());
  core::Json d;
  d["sheet"] =
      "\xC3\x9c"
      "bersicht";
  d["rows"] = 4;
  d["dwell"] = 12.0;
  EXPECT_EQ(detail_json(d), R"({"sheet": "\u00dcbersicht", "rows": 4, "dwell": 12.0})");
}

TEST_F(StoreTest, OpeningAnUnwritablePathFailsClearly) {
  EXPECT_THROW(Connection(core::path_to_utf8(dir_ / "no" / "such" / "dir.db")), DbError);
  EXPECT_FALSE(table_exists(db_, "events"));
}

TEST_F(StoreTest, StatementsNameTheirColumnsAsTheQueryDoes) {
  execute(db_, "CREATE TABLE t (a INTEGER, b TEXT)");
  Connection conn(db_);
  Statement stmt = conn.prepare("SELECT a, b AS label, COUNT(*) FROM t");
  ASSERT_EQ(stmt.column_count(), 3);
  EXPECT_EQ(stmt.column_name(0), "a");
  EXPECT_EQ(stmt.column_name(1), "label");
  EXPECT_EQ(stmt.column_name(2), "COUNT(*)");
}

TEST_F(StoreTest, TransactionAppliesOnlyWhenCommitted) {
  execute(db_, "CREATE TABLE t (a INTEGER UNIQUE)");
  {
    Connection conn(db_);
    Transaction transaction(conn);
    conn.run("INSERT INTO t (a) VALUES (1)");
    transaction.commit();
  }
  {
    Connection conn(db_);
    Transaction transaction(conn, Transaction::Mode::kImmediate);
    conn.run("INSERT INTO t (a) VALUES (2)");
  }  // dropped without commit
  try {
    Connection conn(db_);
    Transaction transaction(conn);
    conn.run("INSERT INTO t (a) VALUES (3)");
    conn.run("INSERT INTO t (a) VALUES (1)");  // violates UNIQUE
    transaction.commit();
    FAIL() << "the duplicate was accepted";
  } catch (const DbError&) {
  }
  {
    // The connection stays usable after a rollback.
    Connection conn(db_);
    {
      Transaction transaction(conn);
      conn.run("INSERT INTO t (a) VALUES (4)");
    }
    conn.run("INSERT INTO t (a) VALUES (5)");
  }
  const auto rows = query(db_, "SELECT a FROM t ORDER BY a");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(value_text(rows[0][0]), "1");
  EXPECT_EQ(value_text(rows[1][0]), "5");
}

}  // namespace
}  // namespace korvel::store
