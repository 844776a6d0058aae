// SQLite access in the product's one discipline: every operation opens its own connection
// (5 s busy wait, default rollback journal), binds every value, commits and closes. Objects
// here are not shared between threads; open one per operation instead.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace korvel::store {

class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A bound parameter or a column value.
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;
using Row = std::vector<Value>;

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept;

  // Binds parameters 1..n in order.
  Statement& bind_all(const std::vector<Value>& params);
  Statement& bind(int index, const Value& value);
  // Advances; true while a row is available.
  bool step();
  void reset();

  int column_count() const;
  // The column's name as the query gives it (aliases included).
  std::string column_name(int col) const;
  bool is_null(int col) const;
  std::int64_t column_int(int col) const;
  double column_double(int col) const;
  // Text of the column (empty for NULL).
  std::string column_text(int col) const;
  // The same text without a copy; valid until the next step, reset or column call.
  std::string_view column_view(int col) const;
  std::optional<std::string> column_optional_text(int col) const;
  Value column_value(int col) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
 public:
  // Opens (creating the file when missing) with the 5 s busy timeout.
  explicit Connection(const std::string& path_utf8);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void exec(std::string_view sql);
  Statement prepare(std::string_view sql);
  // Runs one statement with bound parameters to completion.
  void run(std::string_view sql, const std::vector<Value>& params = {});
  std::int64_t last_insert_id() const;
  int changes() const;
  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// One transaction on a connection: begun on construction, rolled back by the destructor
// unless commit() succeeded, so an exception anywhere in between leaves nothing applied.
class Transaction {
 public:
  enum class Mode {
    kDeferred,   // takes the write lock at the first write
    kImmediate,  // takes the write lock at once, so the writes that follow never meet a busy peer
  };

  explicit Transaction(Connection& conn, Mode mode = Mode::kDeferred);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Throws DbError when the commit fails; the destructor then rolls back.
  void commit();

 private:
  Connection& conn_;
  bool open_ = true;
};

// One-shot helpers, each its own connection.
void execute(const std::string& db_path, std::string_view sql,
             const std::vector<Value>& params = {});
std::int64_t insert(const std::string& db_path, std::string_view sql,
                    const std::vector<Value>& params);
std::vector<Row> query(const std::string& db_path, std::string_view sql,
                       const std::vector<Value>& params = {});

// True when sqlite_master holds a table of that name.
bool table_exists(Connection& conn, std::string_view table);
bool table_exists(const std::string& db_path, std::string_view table);

// Text of a column value as it would be shown ("" for NULL, integers plain, reals shortest).
std::string value_text(const Value& value);

}  // namespace korvel::store
