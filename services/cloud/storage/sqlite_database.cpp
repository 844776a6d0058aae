// The embedded engine: one SQLite file, a connection per operation, write-ahead logging.
#include <filesystem>
#include <fstream>

#include "core/text_file.h"
#include "core/thread_annotations.h"
#include "services/cloud/storage/database.h"

namespace korvel::cloud::storage {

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
    core::MutexLock lock(writer_mutex());
    store::Connection conn(path_);
    store::Transaction transaction(conn, store::Transaction::Mode::kImmediate);
    SqliteSession session(conn);
    body(session);
    transaction.commit();
  }

 private:
  static core::Mutex& writer_mutex() {
    static core::Mutex m;
    return m;
  }
  std::string path_;
};

// A new database file is readable by the server's user only (its journal files take the
// same mode); an existing file keeps what the administrator set.
void create_private_file(const std::string& path) {
  const auto file = core::path_from_utf8(path);
  std::error_code ec;
  if (path.empty() || path == ":memory:" || std::filesystem::exists(file, ec)) return;
  { std::ofstream create(file, std::ios::binary | std::ios::app); }
  std::filesystem::permissions(
      file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
      std::filesystem::perm_options::replace, ec);
}

}  // namespace

std::unique_ptr<Database> open_sqlite_database(const std::string& path) {
  create_private_file(path);
  return std::make_unique<SqliteDatabase>(path);
}

}  // namespace korvel::cloud::storage
