// PostgreSQL through libpq: a bounded pool of connections per process, text parameters whose
// types the server infers from the statement, and read-committed write transactions whose
// read-then-write sequences take a transaction-scoped advisory lock (serialize_on) or a row
// lock, so merges and "first one wins" checks stay exact across processes. (SERIALIZABLE was
// tried: on small tables its predicate locks cover whole relations, and unrelated clients'
// pushes failed each other again and again.) Deadlocks are retried. Round trips are what a
// request costs most: statements whose results nobody reads (the transaction's BEGIN, its locks,
// its writes) wait and go out in one pipeline with the next statement that is read or the
// COMMIT, and each connection keeps the statements it ran prepared.
#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <optional>
#include <random>
#include <thread>
#include <unordered_map>

#include "core/thread_annotations.h"
#include "services/cloud/storage/database.h"

namespace korvel::cloud::storage {

namespace {

constexpr int kMaxAttempts = 40;

// Connections per process: two per processor of this machine (where the database usually runs
// too), at least 4 and at most 24. More transactions at once than the database has processors
// only queue inside it: in a night's burst of pushes they spent their time waiting for each
// other on the same index pages, and the night took half as long again.
size_t pool_size() {
  return std::clamp<size_t>(2 * static_cast<size_t>(std::thread::hardware_concurrency()), 4, 24);
}

struct PgError : store::DbError {
  PgError(const std::string& message, std::string state)
      : store::DbError(message), sqlstate(std::move(state)) {}
  std::string sqlstate;
};

bool is_unique_violation(const std::string& sqlstate) { return sqlstate == "23505"; }

bool is_retryable(const std::string& sqlstate) {
  return sqlstate == "40001" || sqlstate == "40P01";
}

// `?` becomes `$1`, `$2`, ... outside quoted literals and identifiers.
std::string numbered_placeholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 16);
  int n = 0;
  char quote = 0;
  for (char c : sql) {
    if (quote) {
      if (c == quote) quote = 0;
      out += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      out += c;
    } else if (c == '?') {
      out += '$' + std::to_string(++n);
    } else {
      out += c;
    }
  }
  return out;
}

void ignore_notice(void*, const char*) {}

// A statement kept until the connection sends it.
struct Deferred {
  std::string sql;
  std::vector<store::Value> params;
};

// The first error a pipeline met.
struct PipelineError {
  std::string message;
  std::string sqlstate;
};

[[noreturn]] void throw_error(const PipelineError& e) {
  if (is_unique_violation(e.sqlstate)) throw UniqueViolation(e.message);
  throw PgError(e.message, e.sqlstate);
}

std::string trimmed(std::string message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return message;
}

// Statements with values are parsed once per connection and kept under a name; past this many
// the connection forgets them all (a request of the night uses about fifteen).
constexpr size_t kMaxPrepared = 200;

class PgConnection {
 public:
  explicit PgConnection(const std::string& uri) : conn_(PQconnectdb(uri.c_str())) {
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      const std::string why = conn_ ? PQerrorMessage(conn_) : "out of memory";
      if (conn_) PQfinish(conn_);
      conn_ = nullptr;
      throw store::DbError("cannot connect to PostgreSQL at " + redact_uri(uri) + ": " + why);
    }
    PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
    PQsetClientEncoding(conn_, "UTF8");
  }
  ~PgConnection() {
    if (conn_) PQfinish(conn_);
  }
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  bool healthy() const {
    return !broken_ && deferred_.empty() && PQstatus(conn_) == CONNECTION_OK &&
           PQtransactionStatus(conn_) == PQTRANS_IDLE;
  }

  // Keeps a statement whose result nobody reads until the next exec, which sends it first.
  void defer(std::string_view sql, std::vector<store::Value> params) {
    deferred_.push_back({std::string(sql), std::move(params)});
  }
  void drop_deferred() { deferred_.clear(); }

  // Runs the deferred statements and then this one as one pipeline, in one round trip; fills
  // `rows` with this one's rows when given and returns the rows it changed. The first error of
  // any of them is thrown, and the statements after it did not run.
  std::int64_t exec(std::string_view sql, const std::vector<store::Value>& params,
                    std::vector<store::Row>* rows) {
    if (prepared_.size() >= kMaxPrepared) forget_prepared();
    std::vector<Deferred> before;
    before.swap(deferred_);
    if (!PQenterPipelineMode(conn_)) fail("cannot start a pipeline");
    std::vector<Sent> sent;
    for (const auto& d : before) send(d.sql, d.params, false, sent);
    send(sql, params, true, sent);
    if (!PQpipelineSync(conn_)) fail("cannot send the statements");
    return collect(sent, rows);
  }

 private:
  // One command of a pipeline, in the order its results come back.
  struct Sent {
    bool parse = false;  // the naming of a statement, remembered once it succeeded
    bool last = false;   // the statement whose result the caller reads
    std::string text;    // the statement as given, the key it is remembered under
    std::string name;
  };

  [[noreturn]] void fail(const char* what) {
    broken_ = true;
    throw PgError(std::string(what) + ": " + trimmed(PQerrorMessage(conn_)), "");
  }

  void forget_prepared() {
    PGresult* res = PQexec(conn_, "DEALLOCATE ALL");
    const bool ok = res && PQresultStatus(res) == PGRES_COMMAND_OK;
    if (res) PQclear(res);
    if (!ok) fail("cannot forget prepared statements");
    prepared_.clear();
  }

  void send(std::string_view sql, const std::vector<store::Value>& params, bool last,
            std::vector<Sent>& sent) {
    std::vector<std::string> numbers(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    for (size_t i = 0; i < params.size(); ++i) {
      const auto& v = params[i];
      if (const auto* text = std::get_if<std::string>(&v)) {
        values[i] = text->c_str();
        continue;
      }
      if (const auto* n = std::get_if<std::int64_t>(&v)) {
        numbers[i] = std::to_string(*n);
      } else if (const auto* d = std::get_if<double>(&v)) {
        char buf[64];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *d);
        numbers[i] = ec == std::errc() ? std::string(buf, end) : std::to_string(*d);
      } else {
        continue;  // NULL
      }
      values[i] = numbers[i].c_str();
    }
    const int count = static_cast<int>(params.size());
    const std::string text = numbered_placeholders(sql);
    if (params.empty()) {
      if (!PQsendQueryParams(conn_, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)) {
        fail("cannot send a statement");
      }
      sent.push_back({false, last, {}, {}});
      return;
    }
    std::string key(sql);
    std::string name = name_of(key, sent);
    if (name.empty()) {
      name = "k" + std::to_string(++names_);
      if (!PQsendPrepare(conn_, name.c_str(), text.c_str(), count, nullptr)) {
        fail("cannot send a statement");
      }
      sent.push_back({true, false, key, name});
    }
    if (!PQsendQueryPrepared(conn_, name.c_str(), count, values.data(), nullptr, nullptr, 0)) {
      fail("cannot send a statement");
    }
    sent.push_back({false, last, std::move(key), std::move(name)});
  }

  // The name the statement is known under on this connection, or is being given in this
  // pipeline; empty when it has none yet.
  std::string name_of(const std::string& key, const std::vector<Sent>& sent) const {
    if (auto it = prepared_.find(key); it != prepared_.end()) return it->second;
    for (const auto& s : sent) {
      if (s.parse && s.text == key) return s.name;
    }
    return {};
  }

  std::int64_t collect(const std::vector<Sent>& sent, std::vector<store::Row>* rows) {
    std::optional<PipelineError> error;
    std::int64_t changed = 0;
    for (const auto& s : sent) {
      PGresult* res = PQgetResult(conn_);
      if (!res) fail("the connection ended");
      const auto status = PQresultStatus(res);
      if (status == PGRES_FATAL_ERROR) {
        if (!error) {
          const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
          error = PipelineError{trimmed(PQresultErrorMessage(res)), state ? state : ""};
        }
      } else if (s.parse) {
        if (status == PGRES_COMMAND_OK) prepared_[s.text] = s.name;
      } else if (s.last && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)) {
        changed = read_result(res, status, rows);
      }
      PQclear(res);
      while ((res = PQgetResult(conn_)) != nullptr) PQclear(res);
    }
    PGresult* sync = PQgetResult(conn_);
    const bool synced = sync && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    if (sync) PQclear(sync);
    if (!synced || !PQexitPipelineMode(conn_)) fail("the pipeline did not end");
    if (error) {
      // A connection that lost its statements (a pooler between us and the server) names
      // them afresh.
      if (error->sqlstate == "26000") prepared_.clear();
      throw_error(*error);
    }
    return changed;
  }

  static std::int64_t read_result(PGresult* res, ExecStatusType status,
                                  std::vector<store::Row>* rows) {
    std::int64_t changed = 0;
    if (const char* tuples = PQcmdTuples(res); tuples && *tuples) changed = std::atoll(tuples);
    if (rows && status == PGRES_TUPLES_OK) {
      const int nrows = PQntuples(res);
      const int ncols = PQnfields(res);
      for (int r = 0; r < nrows; ++r) {
        store::Row row;
        row.reserve(static_cast<size_t>(ncols));
        for (int c = 0; c < ncols; ++c) row.push_back(cell(res, r, c));
        rows->push_back(std::move(row));
      }
    }
    return changed;
  }

  static store::Value cell(PGresult* res, int r, int c) {
    if (PQgetisnull(res, r, c)) return store::Value{};
    const char* text = PQgetvalue(res, r, c);
    switch (PQftype(res, c)) {
      case 16:  // bool
        return std::int64_t{text[0] == 't' ? 1 : 0};
      case 20:  // int8
      case 21:  // int2
      case 23:  // int4
        return static_cast<std::int64_t>(std::atoll(text));
      case 700:   // float4
      case 701:   // float8
      case 1700:  // numeric
        return std::strtod(text, nullptr);
      default:
        return std::string(text, static_cast<size_t>(PQgetlength(res, r, c)));
    }
  }

  PGconn* conn_;
  bool broken_ = false;
  std::vector<Deferred> deferred_;
  // Statement text -> the name it was prepared under on this connection (and only this one).
  std::unordered_map<std::string, std::string> prepared_;
  std::uint64_t names_ = 0;
};

class PgSession : public DbSession {
 public:
  explicit PgSession(PgConnection& conn) : conn_(conn) {}
  std::vector<store::Row> query(std::string_view sql,
                                const std::vector<store::Value>& params) override {
    std::vector<store::Row> rows;
    conn_.exec(sql, params, &rows);
    return rows;
  }
  std::int64_t run(std::string_view sql, const std::vector<store::Value>& params) override {
    return conn_.exec(sql, params, nullptr);
  }
  void run_later(std::string_view sql, std::vector<store::Value> params) override {
    conn_.defer(sql, std::move(params));
  }
  Dialect dialect() const override { return Dialect::postgres; }
  void serialize_on(std::string_view key) override {
    conn_.defer("SELECT pg_advisory_xact_lock(hashtextextended(?, 0))", {std::string(key)});
  }

 private:
  PgConnection& conn_;
};

class PostgresDatabase : public Database {
 public:
  explicit PostgresDatabase(std::string uri) : uri_(std::move(uri)) {
    give_back(take());  // fail at open, not at the first request
  }
  Dialect dialect() const override { return Dialect::postgres; }
  std::string describe() const override { return redact_uri(uri_); }

  std::vector<store::Row> query(std::string_view sql,
                                const std::vector<store::Value>& params) override {
    auto conn = take();
    std::vector<store::Row> rows;
    try {
      conn->exec(sql, params, &rows);
    } catch (...) {
      give_back(std::move(conn));
      throw;
    }
    give_back(std::move(conn));
    return rows;
  }

  void write(const std::function<void(DbSession&)>& body) override {
    thread_local std::mt19937 jitter{std::random_device{}()};
    for (int attempt = 1;; ++attempt) {
      auto conn = take();
      try {
        conn->defer("BEGIN ISOLATION LEVEL READ COMMITTED", {});
        PgSession session(*conn);
        body(session);
        conn->exec("COMMIT", {}, nullptr);
        give_back(std::move(conn));
        return;
      } catch (const PgError& e) {
        rollback(*conn);
        give_back(std::move(conn));
        if (!is_retryable(e.sqlstate) || attempt >= kMaxAttempts) throw;
      } catch (...) {
        rollback(*conn);
        give_back(std::move(conn));
        throw;
      }
      // Another process committed first: back off a little, growing, then run again.
      std::uniform_int_distribution<int> pause(1, 2 + 3 * std::min(attempt, 10));
      std::this_thread::sleep_for(std::chrono::milliseconds(pause(jitter)));
    }
  }

 private:
  static void rollback(PgConnection& conn) {
    conn.drop_deferred();
    try {
      conn.exec("ROLLBACK", {}, nullptr);
    } catch (...) {
    }
  }

  // At most pool_size() per process, so several servers stay inside the database server's
  // connection limit however many requests arrive; the rest wait their turn.
  std::unique_ptr<PgConnection> take() {
    if (auto conn = idle_or_reserve()) return conn;
    try {
      return std::make_unique<PgConnection>(uri_);
    } catch (...) {
      core::MutexLock relock(mutex_);
      --open_;
      room_.notify_one();
      throw;
    }
  }

  // An idle connection, or nullptr once room for a new one is reserved.
  std::unique_ptr<PgConnection> idle_or_reserve() {
    core::MutexLock lock(mutex_);
    while (idle_.empty() && open_ >= max_open_) lock.wait(room_);
    if (!idle_.empty()) {
      auto conn = std::move(idle_.back());
      idle_.pop_back();
      return conn;
    }
    ++open_;
    return nullptr;
  }

  void give_back(std::unique_ptr<PgConnection> conn) {
    core::MutexLock lock(mutex_);
    if (conn->healthy()) {
      idle_.push_back(std::move(conn));
    } else {
      --open_;
    }
    room_.notify_one();
  }

  std::string uri_;
  const size_t max_open_ = pool_size();
  core::Mutex mutex_;
  std::condition_variable room_;
  std::vector<std::unique_ptr<PgConnection>> idle_ GUARDED_BY(mutex_);
  size_t open_ GUARDED_BY(mutex_) = 0;
};

}  // namespace

std::unique_ptr<Database> open_postgres_database(const std::string& uri) {
  return std::make_unique<PostgresDatabase>(uri);
}

}  // namespace korvel::cloud::storage
