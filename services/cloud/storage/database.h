// The server's storage seam: one SQL connection per operation on either an SQLite file (the
// embedded default) or a PostgreSQL database shared by several server processes. Statements
// use `?` placeholders and the SQL both engines accept; every value is bound, never spliced.
// Any thread may call; implementations keep their own connections.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.h"

namespace korvel::cloud::storage {

enum class Dialect { sqlite, postgres };

// The connection a write transaction runs on.
class DbSession {
 public:
  virtual ~DbSession() = default;
  virtual std::vector<store::Row> query(std::string_view sql,
                                        const std::vector<store::Value>& params = {}) = 0;
  // Runs one statement to completion; returns how many rows it inserted, changed or removed.
  virtual std::int64_t run(std::string_view sql, const std::vector<store::Value>& params = {}) = 0;
  // Runs a statement whose outcome nobody reads, in order with the others, but a database
  // server gets it together with the next statement (or the commit): its error surfaces there.
  virtual void run_later(std::string_view sql, std::vector<store::Value> params = {}) {
    run(sql, params);
  }
  virtual Dialect dialect() const = 0;
  // Until this transaction ends, other transactions naming the same key (in any process) wait
  // here; the lock is held before the transaction's next statement runs. SQLite writers already
  // run one at a time, so it costs nothing there.
  virtual void serialize_on(std::string_view key) = 0;
};

// A write broke a unique key that a concurrent transaction had just taken.
class UniqueViolation : public store::DbError {
 public:
  using store::DbError::DbError;
};

class Database {
 public:
  virtual ~Database() = default;
  virtual Dialect dialect() const = 0;
  // Where the data lives, without any password: a file path or "postgresql://host/db".
  virtual std::string describe() const = 0;
  // One read on its own connection, outside any transaction.
  virtual std::vector<store::Row> query(std::string_view sql,
                                        const std::vector<store::Value>& params = {}) = 0;
  // Runs `body` in one transaction: every write it makes is applied, or none. A deadlock with
  // a concurrent writer in another process may run `body` again from the start, so it must
  // assign its results afresh on every run. An exception from `body` rolls back and propagates.
  // Statements see what other transactions committed before them (read committed); a body
  // that reads and then writes what it read takes serialize_on() or a row lock first.
  virtual void write(const std::function<void(DbSession&)>& body) = 0;
};

// True for "postgresql://..." and "postgres://..." addresses.
bool is_postgres_uri(std::string_view location);

// Opens a path (SQLite, created when missing) or a PostgreSQL URI. Throws store::DbError when
// the database cannot be reached, or when this build has no PostgreSQL client.
std::unique_ptr<Database> open_database(const std::string& location);

std::unique_ptr<Database> open_sqlite_database(const std::string& path);
std::unique_ptr<Database> open_postgres_database(const std::string& uri);

// The file of an SQLite database; empty for a database server, which has none.
inline std::string database_file(const Database& db) {
  return db.dialect() == Dialect::sqlite ? db.describe() : std::string();
}

// The URI with any password replaced by "***", for messages.
std::string redact_uri(const std::string& uri);

}  // namespace korvel::cloud::storage
