#include "copy_baseline.h"

#include <libpq-fe.h>

#include <array>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

namespace korvel::bench {

namespace {

// The tables a night writes rows into.
constexpr std::array<const char*, 3> kTables = {"pushed_rows", "deep_dive_config",
                                                "discovery_notes"};

using Conn = std::unique_ptr<PGconn, decltype(&PQfinish)>;

void exec(PGconn* c, const std::string& sql) {
  PGresult* r = PQexec(c, sql.c_str());
  const auto status = PQresultStatus(r);
  const std::string why = PQresultErrorMessage(r);
  PQclear(r);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    throw std::runtime_error(sql + ": " + why);
  }
}

// The table's rows in COPY's text form.
std::string copy_out(PGconn* c, const std::string& table, std::int64_t& rows) {
  PGresult* r = PQexec(c, ("COPY " + table + " TO STDOUT").c_str());
  const bool ok = PQresultStatus(r) == PGRES_COPY_OUT;
  PQclear(r);
  if (!ok) throw std::runtime_error("COPY " + table + " TO STDOUT: " + PQerrorMessage(c));
  std::string out;
  char* line = nullptr;
  int n = 0;
  while ((n = PQgetCopyData(c, &line, 0)) > 0) {
    out.append(line, static_cast<std::size_t>(n));
    PQfreemem(line);
    ++rows;
  }
  PQclear(PQgetResult(c));
  return out;
}

void copy_in(PGconn* c, const std::string& table, const std::string& data) {
  PGresult* r = PQexec(c, ("COPY " + table + " FROM STDIN").c_str());
  const bool ok = PQresultStatus(r) == PGRES_COPY_IN;
  PQclear(r);
  if (!ok) throw std::runtime_error("COPY " + table + " FROM STDIN: " + PQerrorMessage(c));
  if (PQputCopyData(c, data.data(), static_cast<int>(data.size())) != 1 ||
      PQputCopyEnd(c, nullptr) != 1) {
    throw std::runtime_error("COPY " + table + ": " + PQerrorMessage(c));
  }
  PGresult* end = PQgetResult(c);
  const bool done = PQresultStatus(end) == PGRES_COMMAND_OK;
  const std::string why = PQresultErrorMessage(end);
  PQclear(end);
  if (!done) throw std::runtime_error("COPY " + table + ": " + why);
}

}  // namespace

CopyBaseline copy_baseline(const std::string& uri) {
  Conn c(PQconnectdb(uri.c_str()), &PQfinish);
  if (PQstatus(c.get()) != CONNECTION_OK) {
    throw std::runtime_error(std::string("cannot connect: ") + PQerrorMessage(c.get()));
  }
  CopyBaseline out;
  std::vector<std::string> data;
  for (const char* t : kTables) {
    data.push_back(copy_out(c.get(), t, out.rows));
    exec(c.get(), std::string("DROP TABLE IF EXISTS copy_of_") + t);
    exec(c.get(), std::string("CREATE TABLE copy_of_") + t + " (LIKE " + t + " INCLUDING ALL)");
  }
  const auto t0 = std::chrono::steady_clock::now();
  exec(c.get(), "BEGIN");
  for (std::size_t i = 0; i < kTables.size(); ++i) {
    copy_in(c.get(), std::string("copy_of_") + kTables[i], data[i]);
  }
  exec(c.get(), "COMMIT");
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  for (const char* t : kTables) exec(c.get(), std::string("DROP TABLE copy_of_") + t);
  return out;
}

}  // namespace korvel::bench
