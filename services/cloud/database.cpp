#include "services/cloud/database.h"

#include <mutex>

namespace korvel::cloud {

namespace {

class SqliteSession : public DbSession {
 public:
  explicit SqliteSession(store::Connection& conn) : conn_(conn) {}
  std::vector<store::Row> query(std::string_view sql,
                                const std::vector<store::Value>& params) override {
    auto stmt = conn_.prepare(sql);
    stmt.bind_all(params);
    std::vector<store::Row> rows;
    while (stmt.step()) {
      store::Row row;
      for (int i = 0; i < stmt.column_count(); ++i) row.push_back(stmt.column_value(i));
      rows.push_back(std::move(row));
    }
    return rows;
  }
  std::int64_t run(std::string_view sql, const std::vector<store::Value>& params) override {
    conn_.run(sql, params);
    return conn_.changes();
  }
  Dialect dialect() const override { return Dialect::sqlite; }
  void serialize_on(std::string_view) override {}

 private:
  store::Connection& conn_;
};

class SqliteDatabase : public Database {
 public:
  explicit SqliteDatabase(std::string path) : path_(std::move(path)) {
    // Write-ahead logging: the many readers of a busy night never hold up the writer's
    // commit, nor it them, so no request runs out of the busy wait (the mode stays with the
    // file, for every process that opens it).
    store::Connection conn(path_);
    conn.exec("PRAGMA journal_mode=WAL");
  }
  Dialect dialect() const override { return Dialect::sqlite; }
  std::string describe() const override { return path_; }
  std::vector<store::Row> query(std::string_view sql,
                                const std::vector<store::Value>& params) override {
    return store::query(path_, sql, params);
  }
  void write(const std::function<void(DbSession&)>& body) override {
    // Writers of this process queue here first, so two request threads never wait on each
    // other's file lock; other processes (admin commands) meet SQLite's busy wait.
    std::lock_guard lock(writer_mutex());
    store::Connection conn(path_);
    store::Transaction transaction(conn, store::Transaction::Mode::kImmediate);
    SqliteSession session(conn);
    body(session);
    transaction.commit();
  }

 private:
  static std::mutex& writer_mutex() {
    static std::mutex m;
    return m;
  }
  std::string path_;
};

}  // namespace

bool is_postgres_uri(std::string_view location) {
  return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::string redact_uri(const std::string& uri) {
  const auto scheme = uri.find("://");
  if (scheme == std::string::npos) return uri;
  const auto auth_end = uri.find_first_of("/?", scheme + 3);
  const auto at = uri.rfind('@', auth_end == std::string::npos ? uri.size() : auth_end);
  std::string out = uri;
  if (at != std::string::npos && at > scheme) {
    const auto colon = uri.find(':', scheme + 3);
    if (colon != std::string::npos && colon < at)
      out = uri.substr(0, colon + 1) + "***" + uri.substr(at);
  }
  // A password may also come as a query parameter.
  const auto q = out.find("password=");
  if (q != std::string::npos) {
    const auto end = out.find('&', q);
    out = out.substr(0, q + 9) + "***" + (end == std::string::npos ? "" : out.substr(end));
  }
  return out;
}

std::unique_ptr<Database> open_sqlite_database(const std::string& path) {
  return std::make_unique<SqliteDatabase>(path);
}

std::unique_ptr<Database> open_database(const std::string& location) {
  if (is_postgres_uri(location)) return open_postgres_database(location);
  return open_sqlite_database(location);
}

}  // namespace korvel::cloud
