// The consultant's portal under a full fleet: N clients with D days of daily aggregates each
// (and what a nightly sync leaves beside them: five pushes a night, a sync_log row, patterns,
// app usage, recommendations), then a korvel-cloud process answers the overview, a later page,
// a client page and the JSON; reports median and p99 latency and the server's peak resident
// memory. SQLite always; PostgreSQL too when KORVEL_TEST_PG_URI is set (scripts/with-postgres).
//   portal_bench [--clients N] [--days D] [--requests R] [--keep]
// Prints "name|value|unit|note" lines; exits 1 when a request fails or a target is missed
// (overview median under 200 ms, peak resident under 100 MB).
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "core/env.h"
#include "services/cloud/runtime/random_token.h"
#include "services/cloud/storage/clients.h"
#include "services/cloud/storage/database.h"
#include "services/cloud/storage/schema.h"
#include "services/cloud/storage/settings.h"

namespace {

using korvel::cloud::storage::Database;
using korvel::cloud::storage::DbSession;
using korvel::testing::ChildProcess;
using Steady = std::chrono::steady_clock;
using Values = std::vector<korvel::store::Value>;

constexpr double kTargetMs = 200.0;
constexpr double kTargetMb = 100.0;

struct Options {
  int clients = 1000;
  int days = 100;
  int requests = 60;
  bool keep = false;  // leave the SQLite file behind for a closer look
};

std::string two(int n) {
  char t[16];
  std::snprintf(t, sizeof t, "%02d", n);
  return t;
}

// "2026-MM-DD" of day `i` counted from 2026-01-01 (non-leap year).
std::string date_of(int i) {
  static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 0;
  i %= 365;
  while (i >= lengths[month]) i -= lengths[month++];
  return "2026-" + two(month + 1) + "-" + two(i + 1);
}

// Collects rows and writes them as multi-row INSERTs of up to `batch` rows.
class Inserter {
 public:
  Inserter(DbSession& s, std::string head, int columns, int batch = 200)
      : s_(s), head_(std::move(head)), columns_(columns), batch_(batch) {}
  ~Inserter() { flush(); }
  void add(Values row) {
    for (auto& v : row) values_.push_back(std::move(v));
    if (++rows_ == batch_) flush();
  }
  void flush() {
    if (rows_ == 0) return;
    std::string sql = head_ + " VALUES ";
    std::string one = "(";
    for (int c = 0; c < columns_; ++c) one += c ? ", ?" : "?";
    one += ")";
    for (int r = 0; r < rows_; ++r) sql += (r ? ", " : "") + one;
    s_.run(sql, values_);
    values_.clear();
    rows_ = 0;
  }

 private:
  DbSession& s_;
  std::string head_;
  int columns_;
  int batch_;
  int rows_ = 0;
  Values values_;
};

void fill(Database& db, const Options& o) {
  const char* apps[] = {"Excel", "Outlook", "Teams",   "Word",    "Chrome",
                        "SAP",   "Edge",    "Acrobat", "OneNote", "PowerPoint"};
  for (int c0 = 0; c0 < o.clients; c0 += 50) {
    db.write([&](DbSession& s) {
      Inserter clients(s, "INSERT INTO clients (client_key, display_name, created_at)", 3);
      Inserter machines(s, "INSERT INTO machines (client_key, machine_id, revoked, added_at)", 4);
      Inserter pushes(s,
                      "INSERT INTO pushes (client_key, machine_id, kind, row_count, "
                      "delete_first, received_at)",
                      6);
      Inserter rows(s,
                    "INSERT INTO pushed_rows (client_key, kind, merge_key, machine_id, "
                    "row_json, received_at, rank_value)",
                    7, 100);
      Inserter log(s,
                   "INSERT INTO sync_log (client_key, synced_at, tables, row_counts, "
                   "duration_ms, success, error)",
                   7);
      // One engagement in ten has ended and waits for its deletion date.
      Inserter closed(s,
                      "INSERT INTO engagement_closures (client_key, closed_at, delete_after, "
                      "retention_days, closed_by)",
                      5);
      for (int c = c0; c < std::min(o.clients, c0 + 50); ++c) {
        char key_text[32];
        std::snprintf(key_text, sizeof key_text, "client%04d", c);
        const std::string key = key_text;
        clients.add({key, "Client " + std::to_string(c), "2026-01-01T08:00:00+00:00"});
        if (c % 10 == 5) {
          closed.add({key, "2099-01-01T00:00:00+00:00", "2099-04-01T00:00:00+00:00",
                      std::int64_t{90}, "admin"});
        }
        for (const char* m : {"PC1", "PC2"}) {
          machines.add({key, key + "-" + m, std::int64_t{0}, "2026-01-01T08:00:00+00:00"});
        }
        for (int d = 0; d < o.days; ++d) {
          const std::string at = date_of(d) + "T02:00:00+00:00";
          for (const char* kind :
               {"clients", "app_usage", "patterns", "recommendations", "workflow_aggregates"}) {
            pushes.add(
                {key, key + "-PC1", std::string(kind), std::int64_t{20}, std::int64_t{1}, at});
          }
          log.add({key, at, R"(["client_profile","app_usage","patterns"])",
                   R"({"client_profile":"ok","app_usage":"ok","patterns":"ok"})",
                   std::int64_t{1500 + d}, std::int64_t{1}, korvel::store::Value{}});
          std::string minutes;
          for (int a = 0; a < 10; ++a) {
            minutes += std::string(a ? "," : "") + "\"" + apps[a] +
                       "\":" + std::to_string((c + d * 7 + a * 13) % 120) + ".5";
          }
          const std::string json =
              R"({"client_key":")" + key + R"(","industry":"Logistics","date":")" + date_of(d) +
              R"(","unique_apps":10,"total_switches":)" + std::to_string(100 + (c + d) % 150) +
              R"(,"clipboard_events":)" + std::to_string((c * 3 + d) % 60) +
              R"(,"keyboard_bursts":40,"peak_hour":10,"active_hours":8,"app_minutes":{)" + minutes +
              R"(},"top_switch_pairs":{"Excel ↔ Outlook":12},"pattern_counts":{}})";
          rows.add({key, "workflow_aggregates", korvel::store::Value{}, key + "-PC1", json,
                    date_of(d) + "T02:00:00+00:00", korvel::store::Value{}});
        }
        for (int p = 0; p < 20; ++p) {
          const double confidence = 0.5 + (p % 10) / 20.0;
          rows.add({key, "patterns", korvel::store::Value{}, key + "-PC1",
                    R"({"pattern_type":"type)" + std::to_string(p % 6) +
                        R"(","description":"Excel → Outlook copy flow","confidence":)" +
                        std::to_string(confidence) + "}",
                    "2026-04-10T02:00:00+00:00", confidence});
        }
        for (int a = 0; a < 15; ++a) {
          rows.add({key, "app_usage", korvel::store::Value{}, key + "-PC1",
                    R"({"app_name":"App )" + std::to_string(a) + R"(","minutes":)" +
                        std::to_string(600 - a * 30) + "}",
                    "2026-04-10T02:00:00+00:00", static_cast<double>(600 - a * 30)});
        }
        for (int r = 0; r < 10; ++r) {
          rows.add({key, "recommendations", "Recommendation " + std::to_string(r), key + "-PC1",
                    R"({"title":"Recommendation )" + std::to_string(r) +
                        R"(","recommendation":"Automate the export","priority_score":)" +
                        std::to_string(r) + "}",
                    "2026-04-10T02:00:00+00:00", korvel::store::Value{}});
        }
        rows.add({key, "clients", "", key + "-PC1",
                  R"({"client_key":")" + key + R"(","industry":"Logistics","days_monitored":)" +
                      std::to_string(o.days) + "}",
                  "2026-04-10T02:00:00+00:00", korvel::store::Value{}});
      }
    });
  }
}

// Peak and current resident memory of a process, from /proc (MB).
std::pair<double, double> resident_mb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  double peak = -1, now = -1;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) peak = std::stod(line.substr(6)) / 1024.0;
    if (line.rfind("VmRSS:", 0) == 0) now = std::stod(line.substr(6)) / 1024.0;
  }
  return {peak, now};
}

// The korvel-cloud process serving `marker` (its --db argument).
int find_server_pid(const std::string& marker) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream f(entry.path() / "cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (cmdline.find(marker) != std::string::npos && cmdline.find("serve") != std::string::npos) {
      return std::stoi(name);
    }
  }
  return -1;
}

struct Timing {
  double median = 0, p99 = 0;
  int failures = 0;
};

Timing time_requests(httplib::Client& http, const std::string& path, int n) {
  std::vector<double> ms;
  Timing t;
  for (int i = 0; i < n; ++i) {
    const auto start = Steady::now();
    auto res = http.Get(path);
    ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
    if (!res || res->status != 200) ++t.failures;
  }
  std::sort(ms.begin(), ms.end());
  t.median = ms[ms.size() / 2];
  t.p99 = ms[std::min(ms.size() - 1, static_cast<size_t>(static_cast<double>(ms.size()) * 0.99))];
  return t;
}

bool run_backend(const std::string& backend, const std::string& location, const std::string& marker,
                 const Options& o) {
  auto db = korvel::cloud::storage::open_database(location);
  korvel::cloud::storage::create_cloud_schema(*db);
  const auto fill_start = Steady::now();
  fill(*db, o);
  const double fill_s = std::chrono::duration<double>(Steady::now() - fill_start).count();
  std::fprintf(stderr, "%s: filled %d clients x %d days in %.1f s\n", backend.c_str(), o.clients,
               o.days, fill_s);
  db.reset();

  // The portal is read by a signed-in administrator, as the consultant reads it.
  const std::string email = "bench@consultancy.test";
  for (const auto& [args, input] : {std::pair<std::vector<std::string>, std::string>{
                                        {"add-user", email}, "bench password long enough\n"},
                                    {{"make-admin", email}, ""}}) {
    std::vector<std::string> full{"--db", location};
    full.insert(full.end(), args.begin(), args.end());
    const auto [status, output] = ChildProcess::run(KORVEL_CLOUD_BINARY, full, input);
    if (status != 0 && output.find("exists already") == std::string::npos) {
      std::fprintf(stderr, "%s: %s failed: %s\n", backend.c_str(), args[0].c_str(), output.c_str());
      return false;
    }
  }

  ChildProcess server(KORVEL_CLOUD_BINARY, {"--db", location, "serve", "--port", "0"});
  std::smatch m;
  std::string out;
  server.wait_for_output(
      [](const std::string& s) { return s.find("(port ") != std::string::npos; });
  out = server.output();
  if (!std::regex_search(out, m, std::regex(R"(\(port (\d+)\))"))) {
    std::fprintf(stderr, "%s: server did not start: %s\n", backend.c_str(), out.c_str());
    return false;
  }
  const int pid = find_server_pid(marker);
  httplib::Client http("127.0.0.1", std::stoi(m[1].str()));
  http.set_read_timeout(60, 0);
  const auto signed_in =
      http.Post("/sign-in", {{"Origin", "http://127.0.0.1:" + m[1].str()}},
                "email=bench%40consultancy.test&password=bench+password+long+enough",
                "application/x-www-form-urlencoded");
  const std::string cookie = signed_in ? signed_in->get_header_value("Set-Cookie") : "";
  if (!signed_in || signed_in->status != 303 || cookie.empty()) {
    std::fprintf(stderr, "%s: sign-in failed\n", backend.c_str());
    server.stop();
    return false;
  }
  http.set_default_headers({{"Cookie", cookie.substr(0, cookie.find(';'))}});
  const std::string fleet =
      std::to_string(o.clients) + " clients x " + std::to_string(o.days) + " days, " + backend;
  time_requests(http, "/", 3);  // warm the page cache and the connection
  const Timing overview = time_requests(http, "/", o.requests);
  const Timing later =
      time_requests(http, "/?page=" + std::to_string((o.clients / 25) / 2 + 1), o.requests / 2);
  const Timing client = time_requests(http, "/client?key=client0500", o.requests / 2);
  const Timing json = time_requests(http, "/portal/overview.json", o.requests / 2);
  const auto [peak, now] = pid > 0 ? resident_mb(pid) : std::pair{-1.0, -1.0};
  server.stop();

  const int failures = overview.failures + later.failures + client.failures + json.failures;
  std::printf("portal overview, %s|%.1f|ms|median of %d; p99 %.1f ms; target < %.0f ms\n",
              fleet.c_str(), overview.median, o.requests, overview.p99, kTargetMs);
  std::printf("portal overview, a middle page, %s|%.1f|ms|median; p99 %.1f ms\n", fleet.c_str(),
              later.median, later.p99);
  std::printf("portal client page, %s|%.1f|ms|median; p99 %.1f ms\n", fleet.c_str(), client.median,
              client.p99);
  std::printf("portal overview JSON, %s|%.1f|ms|median; p99 %.1f ms\n", fleet.c_str(), json.median,
              json.p99);
  std::printf("portal server memory, %s|%.1f|MB|peak resident (now %.1f MB); target < %.0f MB\n",
              fleet.c_str(), peak, now, kTargetMb);
  if (failures) std::printf("%s: %d requests failed\n", backend.c_str(), failures);
  return failures == 0 && overview.median < kTargetMs && peak > 0 && peak < kTargetMb;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--keep") o.keep = true;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const int v = std::atoi(argv[i + 1]);
    if (a == "--clients") o.clients = std::max(1, v);
    if (a == "--days") o.days = std::max(1, std::min(v, 365));
    if (a == "--requests") o.requests = std::max(4, v);
  }
  bool ok = true;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("korvel-portal-bench-" + korvel::cloud::runtime::random_token(6));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "cloud.db").string();
  try {
    ok = run_backend("SQLite", file, file, o) && ok;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "SQLite: %s\n", e.what());
    ok = false;
  }
  if (o.keep) {
    std::fprintf(stderr, "kept %s\n", file.c_str());
  } else {
    std::filesystem::remove_all(dir);
  }

  if (const auto base = korvel::core::get_env("KORVEL_TEST_PG_URI"); base && !base->empty()) {
    const std::string schema = "bench_" + korvel::cloud::runtime::random_token(8);
    try {
      korvel::cloud::storage::open_postgres_database(*base)->write(
          [&](DbSession& s) { s.run("CREATE SCHEMA " + schema); });
      const std::string location = *base + (base->find('?') == std::string::npos ? "?" : "&") +
                                   "options=-csearch_path%3D" + schema;
      ok = run_backend("PostgreSQL", location, schema, o) && ok;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "PostgreSQL: %s\n", e.what());
      ok = false;
    }
    try {
      korvel::cloud::storage::open_postgres_database(*base)->write(
          [&](DbSession& s) { s.run("DROP SCHEMA " + schema + " CASCADE"); });
    } catch (const std::exception&) {
    }
  }
  return ok ? 0 : 1;
}
