// Load check for korvel-cloud: one push of 1,000 "workflow_aggregates" rows, then 100
// concurrent small requests (run records and pattern pushes), all on 127.0.0.1. Prints the
// throughput and exits 1 when a request failed or a stored row is missing.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <latch>
#include <sstream>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/json_text.h"
#include "core/text_file.h"
#include "platform/sha256.h"
#include "services/cloud/http/server.h"
#include "services/cloud/runtime/random_token.h"
#include "services/cloud/storage/clients.h"
#include "services/cloud/storage/credentials.h"
#include "services/cloud/storage/schema.h"

namespace {

using korvel::core::Json;
using Seconds = std::chrono::duration<double>;

constexpr int kAggregateRows = 1000;
constexpr int kConcurrentRequests = 100;
const std::string kKey = "kpk_bench_key";
const std::string kSecret = "kes_bench_secret";

std::string aggregate_rows() {
  Json rows = Json::array();
  for (int i = 0; i < kAggregateRows; ++i) {
    Json row = Json::object();
    row["client_key"] = "bench";
    row["industry"] = "Logistics";
    row["date"] = "day-" + std::to_string(i);
    row["unique_apps"] = 7;
    row["total_switches"] = 143;
    row["clipboard_events"] = 38;
    row["keyboard_bursts"] = 512;
    row["peak_hour"] = 10;
    row["active_hours"] = 8;
    row["app_sessions"] = {{"EXCEL.EXE", 41}, {"OUTLOOK.EXE", 30}, {"chrome.exe", 22}};
    row["app_minutes"] = {{"EXCEL.EXE", 131.5}, {"OUTLOOK.EXE", 88.2}, {"chrome.exe", 61.0}};
    row["top_switch_pairs"] = {{"EXCEL.EXE \u2194 OUTLOOK.EXE", 25}};
    row["pattern_counts"] = {{"copy_paste_flow", 2}};
    row["synced_at"] = "2025-03-03T02:00:00.123456+00:00";
    rows.push_back(std::move(row));
  }
  return korvel::core::dumps(rows);
}

void report_failure(int request, const httplib::Result& r) {
  if (r) {
    std::fprintf(stderr, "request %d: status %d %s\n", request, r->status, r->body.c_str());
  } else {
    std::fprintf(stderr, "request %d: %s\n", request, httplib::to_string(r.error()).c_str());
  }
}

std::int64_t count(korvel::cloud::storage::Database& db, const std::string& sql) {
  return std::get<std::int64_t>(db.query(sql)[0][0]);
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("korvel-cloud-bench-" + korvel::cloud::runtime::random_token(6));
  fs::create_directories(dir);
  const std::string db_path = korvel::core::path_to_utf8(dir / "cloud.db");
  auto database = korvel::cloud::storage::open_database(db_path);
  korvel::cloud::storage::Database& db = *database;
  int failures = 0;
  {
    korvel::core::SystemClock clock;
    std::ostringstream log;
    korvel::cloud::http::ServerOptions options;
    options.db_path = db_path;
    options.outbox_dir = dir / "outbox";
    // Every simulated client connects from 127.0.0.1, as behind a reverse proxy.
    options.max_connections_per_peer = 0;
    korvel::cloud::http::CloudServer server(options, clock, log);
    korvel::cloud::storage::add_client(db, clock, "bench", std::nullopt, std::nullopt, {});
    korvel::cloud::storage::set_client_credentials(db, clock, "bench",
                                                   korvel::platform::sha256_hex(kKey),
                                                   korvel::platform::sha256_hex(kSecret));
    const int port = server.bind();
    std::thread serving([&] { server.run(); });
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    // The bench machine enrols as its agent does before its first request.
    const auto enrolled =
        client.Post("/api/enroll.php",
                    R"({"client_key": "bench", "machine_id": "BENCH-1", "enrolment_secret": ")" +
                        kSecret + R"("})",
                    "application/json");
    std::string machine_key;
    if (enrolled && enrolled->status == 200) {
      const auto answer = korvel::core::parse_json(enrolled->body);
      if (answer && answer->is_object()) machine_key = answer->value("machine_key", "");
    }
    const httplib::Headers keyed = {{"X-Korvel-Machine-Key", machine_key}};

    // 1. One push of 1,000 aggregate rows.
    const std::string body = R"({"client_key": "bench", "machine_id": "BENCH-1", )"
                             R"("kind": "workflow_aggregates", "rows": )" +
                             aggregate_rows() + R"(, "delete_first": true})";
    const auto t0 = std::chrono::steady_clock::now();
    auto pushed = client.Post("/api/sync_push.php", keyed, body, "application/json");
    const double push_seconds = Seconds(std::chrono::steady_clock::now() - t0).count();
    const auto stored = count(db,
                              "SELECT COUNT(*) FROM pushed_rows WHERE client_key = 'bench' AND "
                              "kind = 'workflow_aggregates'");
    const bool push_ok = pushed && pushed->status == 200 &&
                         pushed->body.find("\"upserted\": 1000") != std::string::npos &&
                         stored == kAggregateRows;
    if (!push_ok) ++failures;
    std::printf(
        "push of %d workflow_aggregates rows (%zu bytes): %.3f s, %.0f rows/s, %lld stored %s\n",
        kAggregateRows, body.size(), push_seconds, kAggregateRows / push_seconds,
        static_cast<long long>(stored), push_ok ? "✓" : "✗");

    // 2. 100 concurrent small requests: half run records over the table interface, half
    //    one-row pattern pushes that append.
    std::atomic<int> ok{0};
    std::latch go(kConcurrentRequests + 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kConcurrentRequests; ++i) {
      threads.emplace_back([&, i] {
        httplib::Client c("127.0.0.1", port);
        c.set_connection_timeout(30, 0);
        c.set_read_timeout(60, 0);
        go.arrive_and_wait();
        if (i % 2 == 0) {
          const httplib::Headers headers = {{"apikey", kKey},
                                            {"Authorization", "Bearer " + kKey},
                                            {"Prefer", "resolution=merge-duplicates"},
                                            {"X-Korvel-Machine-Key", machine_key}};
          auto r = c.Post("/rest/v1/sync_log", headers,
                          R"({"client_key": "bench", "duration_ms": )" + std::to_string(i) +
                              R"(, "success": true})",
                          "application/json");
          if (r && r->status == 201) {
            ++ok;
          } else {
            report_failure(i, r);
          }
        } else {
          auto r = c.Post("/api/sync_push.php", keyed,
                          R"({"client_key": "bench", "machine_id": "BENCH-1", "kind": "patterns", )"
                          R"("rows": [{"pattern_type": "rapid_switching", "n": )" +
                              std::to_string(i) + R"(}], "delete_first": false})",
                          "application/json");
          if (r && r->status == 200) {
            ++ok;
          } else {
            report_failure(i, r);
          }
        }
      });
    }
    const auto t1 = std::chrono::steady_clock::now();
    go.arrive_and_wait();
    for (auto& t : threads) t.join();
    const double burst_seconds = Seconds(std::chrono::steady_clock::now() - t1).count();
    const auto logs = count(db, "SELECT COUNT(*) FROM sync_log WHERE client_key = 'bench'");
    const auto patterns = count(db,
                                "SELECT COUNT(*) FROM pushed_rows WHERE client_key = 'bench' "
                                "AND kind = 'patterns'");
    const bool burst_ok = ok == kConcurrentRequests && logs == kConcurrentRequests / 2 &&
                          patterns == kConcurrentRequests / 2;
    if (!burst_ok) ++failures;
    std::printf(
        "%d concurrent requests: %.3f s, %.0f requests/s, %d answered ok, "
        "%lld sync_log + %lld pattern rows stored %s\n",
        kConcurrentRequests, burst_seconds, kConcurrentRequests / burst_seconds, ok.load(),
        static_cast<long long>(logs), static_cast<long long>(patterns), burst_ok ? "✓" : "✗");

    server.stop();
    serving.join();
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  std::printf("%s\n", failures == 0 ? "nothing lost" : "FAILED: requests or rows were lost");
  return failures == 0 ? 0 : 1;
}
