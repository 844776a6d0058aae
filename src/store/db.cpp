#include "store/db.h"

#include <sqlite3.h>

#include "core/json_text.h"

namespace korvel::store {
namespace {

// " (<path>)" when the failure is the file's own (not a database, damaged, unwritable, full),
// so the person reading the message knows which file to look at.
std::string file_note(sqlite3* db) {
  if (!db) return {};
  switch (sqlite3_errcode(db) & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_PERM:
      break;
    default:
      return {};
  }
  const char* path = sqlite3_db_filename(db, "main");
  return path && *path ? std::string(" (") + path + ")" : std::string();
}

[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  throw DbError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory") +
                file_note(db));
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
      SQLITE_OK) {
    fail(db, "prepare failed");
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
  other.stmt_ = nullptr;
}

Statement& Statement::bind_all(const std::vector<Value>& params) {
  for (size_t i = 0; i < params.size(); ++i) bind(static_cast<int>(i + 1), params[i]);
  return *this;
}

Statement& Statement::bind(int index, const Value& value) {
  int rc = SQLITE_OK;
  if (std::holds_alternative<std::monostate>(value)) {
    rc = sqlite3_bind_null(stmt_, index);
  } else if (auto* i = std::get_if<std::int64_t>(&value)) {
    rc = sqlite3_bind_int64(stmt_, index, *i);
  } else if (auto* d = std::get_if<double>(&value)) {
    rc = sqlite3_bind_double(stmt_, index, *d);
  } else {
    const auto& s = std::get<std::string>(value);
    rc = sqlite3_bind_text(stmt_, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
  if (rc != SQLITE_OK) fail(db_, "bind failed");
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, "step failed");
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int col) const {
  const char* name = sqlite3_column_name(stmt_, col);
  return name ? std::string(name) : std::string();
}

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

std::int64_t Statement::column_int(int col) const { return sqlite3_column_int64(stmt_, col); }

double Statement::column_double(int col) const { return sqlite3_column_double(stmt_, col); }

std::string Statement::column_text(int col) const {
  const auto* p = sqlite3_column_text(stmt_, col);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::string_view Statement::column_view(int col) const {
  const auto* p = sqlite3_column_text(stmt_, col);
  if (!p) return {};
  return {reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, col))};
}

std::optional<std::string> Statement::column_optional_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return column_text(col);
}

Value Statement::column_value(int col) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_NULL:
      return std::monostate{};
    case SQLITE_INTEGER:
      return column_int(col);
    case SQLITE_FLOAT:
      return column_double(col);
    default:
      return column_text(col);
  }
}

Connection::Connection(const std::string& path_utf8) {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path_utf8.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string msg =
        "cannot open database " + path_utf8 + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError(msg);
  }
  sqlite3_busy_timeout(db_, 5000);
}

Connection::~Connection() { sqlite3_close_v2(db_); }

void Connection::exec(std::string_view sql) {
  const std::string text(sql);
  char* err = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = (err ? err : sqlite3_errmsg(db_)) + file_note(db_);
    sqlite3_free(err);
    throw DbError(msg);
  }
}

Statement Connection::prepare(std::string_view sql) { return Statement(db_, sql); }

void Connection::run(std::string_view sql, const std::vector<Value>& params) {
  Statement stmt(db_, sql);
  stmt.bind_all(params);
  while (stmt.step()) {
  }
}

std::int64_t Connection::last_insert_id() const { return sqlite3_last_insert_rowid(db_); }

int Connection::changes() const { return sqlite3_changes(db_); }

Transaction::Transaction(Connection& conn, Mode mode) : conn_(conn) {
  conn_.exec(mode == Mode::kImmediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
  if (!open_) return;
  // A failed statement may already have ended the transaction; rolling back then fails
  // harmlessly.
  sqlite3_exec(conn_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  conn_.exec("COMMIT");
  open_ = false;
}

void execute(const std::string& db_path, std::string_view sql, const std::vector<Value>& params) {
  Connection conn(db_path);
  conn.run(sql, params);
}

std::int64_t insert(const std::string& db_path, std::string_view sql,
                    const std::vector<Value>& params) {
  Connection conn(db_path);
  conn.run(sql, params);
  return conn.last_insert_id();
}

std::vector<Row> query(const std::string& db_path, std::string_view sql,
                       const std::vector<Value>& params) {
  Connection conn(db_path);
  Statement stmt = conn.prepare(sql);
  stmt.bind_all(params);
  std::vector<Row> rows;
  while (stmt.step()) {
    Row row;
    row.reserve(static_cast<size_t>(stmt.column_count()));
    for (int c = 0; c < stmt.column_count(); ++c) row.push_back(stmt.column_value(c));
    rows.push_back(std::move(row));
  }
  return rows;
}

bool table_exists(Connection& conn, std::string_view table) {
  Statement stmt = conn.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  stmt.bind(1, std::string(table));
  return stmt.step();
}

bool table_exists(const std::string& db_path, std::string_view table) {
  Connection conn(db_path);
  return table_exists(conn, table);
}

std::string value_text(const Value& value) {
  if (auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  if (auto* d = std::get_if<double>(&value)) return core::format_real(*d);
  if (auto* s = std::get_if<std::string>(&value)) return *s;
  return {};
}

}  // namespace korvel::store
