// Nightly push benchmark for korvel-cloud: N clients push their seven datasets (the five
// pushed kinds and the two hosted tables, sized like a working fortnight) through P server
// processes on one database; then small pushes from C concurrent clients for a few seconds.
// With --copy on (PostgreSQL), the night is set against a COPY of the rows it stored.
//   cloud_push_bench --db PATH_OR_URI --processes P --clients N [--small 1,8,32] [--seconds S]
//                    [--copy on]
// Prints one line per measurement; exits 1 when any request failed or any row is missing.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#if KORVEL_BENCH_COPY
#include "copy_baseline.h"
#endif
#include "core/text_file.h"
#include "platform/sha256.h"
#include "services/cloud/runtime/random_token.h"
#include "services/cloud/storage/clients.h"
#include "services/cloud/storage/credentials.h"
#include "services/cloud/storage/database.h"
#include "services/cloud/storage/schema.h"
#include "services/cloud/storage/settings.h"

namespace {

using korvel::testing::ChildProcess;
using Clock = std::chrono::steady_clock;

// Rows per client and night: 30 applications, 20 patterns, 14 daily aggregates, 10
// recommendations, the profile, 8 deep-dive settings and 5 discovery notes.
constexpr int kApps = 30, kPatterns = 20, kDays = 14, kRecommendations = 10, kDeepDive = 8,
              kNotes = 5;
constexpr int kRowsPerClient =
    1 + kApps + kPatterns + kDays + kRecommendations + kDeepDive + kNotes;

std::string rows(int count, const std::function<std::string(int)>& row) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) out += (i ? ", " : "") + row(i);
  return out + "]";
}

struct Request {
  std::string path;
  std::string body;
  bool rest = false;
};

std::vector<Request> night_of(const std::string& key) {
  const std::string ck = R"("client_key": ")" + key + "\"";
  const auto push = [&](const char* kind, const std::string& r) {
    return Request{"/api/sync_push.php", R"({"client_key": ")" + key +
                                             R"(", "machine_id": "M1", "kind": ")" + kind +
                                             R"(", "rows": )" + r + R"(, "delete_first": true})"};
  };
  return {
      push("clients",
           rows(1,
                [&](int) {
                  return "{" + ck +
                         R"(, "industry": "Professional services", "days_monitored": 14, )"
                         R"("total_events": 48211, "app_version": "3.1.0", "last_synced": )"
                         R"("2026-12-15T02:00:00+00:00"})";
                })),
      push("app_usage",
           rows(kApps,
                [&](int i) {
                  return "{" + ck + R"(, "app_name": "Application )" + std::to_string(i) +
                         R"(", "minutes": )" + std::to_string(600 - i * 17) +
                         R"(, "sessions": 41, "date_range": "2026-12-01..2026-12-14"})";
                })),
      push("patterns",
           rows(kPatterns,
                [&](int i) {
                  return "{" + ck +
                         R"(, "pattern_type": "copy_paste_flow", "description": )"
                         R"("Excel to Outlook, then back, about 12 times a day, variant )" +
                         std::to_string(i) + R"(", "confidence": 0.)" + std::to_string(50 + i) +
                         R"(, "detected_at": "2026-12-15T02:00:00+00:00", "occurrences": 117})";
                })),
      push("workflow_aggregates",
           rows(kDays,
                [&](int i) {
                  return "{" + ck + R"(, "date": "2026-12-)" + std::to_string(10 + i) +
                         R"(", "focus_minutes": 402, "switches": 311, "copy_events": 57, )"
                         R"("typing_bursts": 212, "top_app": "Excel", "idle_minutes": 48})";
                })),
      push("recommendations",
           rows(kRecommendations,
                [&](int i) {
                  return "{" + ck + R"(, "title": "Automate the weekly report )" +
                         std::to_string(i) +
                         R"(", "tool_suggestion": "Power Automate", "time_saving_per_day": 18, )"
                         R"("complexity": "medium", "priority_score": 0.7})";
                })),
      {"/rest/v1/deep_dive_config?on_conflict=client_key,app_name",
       rows(kDeepDive,
            [&](int i) {
              return "{" + ck + R"(, "app_name": "app)" + std::to_string(i) +
                     R"(", "enabled": true, "do_not_track": false, "module": "excel", )"
                     R"("synced_at": "2026-12-15T02:00:00+00:00"})";
            }),
       true},
      {"/rest/v1/discovery_notes",
       rows(kNotes,
            [&](int i) {
              return "{" + ck + R"(, "recommendation_id": )" + std::to_string(i + 1) +
                     R"(, "question": "How often do you do this?", "answer": "Every morning", )"
                     R"("answered_by": "client", "synced_at": "2026-12-15T02:00:00+00:00"})";
            }),
       true},
  };
}

std::string key_of(int i) { return "bench-" + std::to_string(i); }

struct Servers {
  std::vector<std::unique_ptr<ChildProcess>> processes;
  std::vector<int> ports;
};

Servers start_servers(const std::string& db, int count, const std::filesystem::path& dir) {
  Servers out;
  for (int i = 0; i < count; ++i) {
    out.processes.push_back(std::make_unique<ChildProcess>(
        KORVEL_CLOUD_BINARY,
        std::vector<std::string>{
            "--db", db, "serve", "--port", "0", "--outbox",
            korvel::core::path_to_utf8(dir / ("outbox" + std::to_string(i)))}));
    out.processes.back()->wait_for_output([](const std::string& o) {
      const auto at = o.find("(port ");
      return at != std::string::npos && o.find('\n', at) != std::string::npos;
    });
    std::smatch m;
    const std::string o = out.processes.back()->output();
    if (!std::regex_search(o, m, std::regex(R"(\(port (\d+)\))"))) {
      throw std::runtime_error("server did not start: " + o);
    }
    out.ports.push_back(std::stoi(m[1].str()));
  }
  return out;
}

// What each client's agent holds: its publishable key and its machine M1's key.
std::string publishable_of(const std::string& key) { return "kpk_bench_" + key; }
std::string machine_key_of(const std::string& key) { return "kmk_bench_" + key + "_M1"; }

httplib::Headers rest_headers(const std::string& key) {
  return {{"apikey", publishable_of(key)},
          {"Authorization", "Bearer " + publishable_of(key)},
          {"Prefer", "resolution=merge-duplicates"},
          {"X-Korvel-Machine-Key", machine_key_of(key)}};
}
httplib::Headers machine_headers(const std::string& key) {
  return {{"X-Korvel-Machine-Key", machine_key_of(key)}};
}

}  // namespace

int main(int argc, char** argv) {
  std::string db_spec;
  int processes = 1;
  int clients = 100;
  std::vector<int> small = {1, 8, 32};
  double seconds = 5.0;
  bool copy = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const std::string v = argv[i + 1];
    if (a == "--db") db_spec = v;
    if (a == "--processes") processes = std::max(1, std::stoi(v));
    if (a == "--clients") clients = std::max(1, std::stoi(v));
    if (a == "--seconds") seconds = std::stod(v);
    if (a == "--copy") copy = v == "on";
    if (a == "--small") {
      small.clear();
      if (v == "none") continue;
      for (size_t at = 0; at < v.size();) {
        const size_t comma = std::min(v.find(',', at), v.size());
        if (comma > at) small.push_back(std::stoi(v.substr(at, comma - at)));
        at = comma + 1;
      }
    }
  }
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("korvel-push-bench-" + korvel::cloud::runtime::random_token(6));
  fs::create_directories(dir);
  if (db_spec.empty()) db_spec = korvel::core::path_to_utf8(dir / "cloud.db");
  const bool pg = korvel::cloud::storage::is_postgres_uri(db_spec);
  int failures = 0;
  {
    auto db = korvel::cloud::storage::open_database(db_spec);
    korvel::cloud::storage::create_cloud_schema(*db);
    const korvel::core::SystemClock clock;
    db->write([&](korvel::cloud::storage::DbSession& s) {
      for (int i = 0; i < clients; ++i) {
        s.run("INSERT INTO clients (client_key, created_at) VALUES (?, 'x') ON CONFLICT DO NOTHING",
              {key_of(i)});
        s.run(
            "INSERT INTO machines (client_key, machine_id, revoked, added_at) VALUES "
            "(?, 'M1', 0, 'x') ON CONFLICT DO NOTHING",
            {key_of(i)});
        s.run(
            "INSERT INTO client_credentials (client_key, publishable_hash, updated_at) VALUES "
            "(?, ?, 'x') ON CONFLICT DO NOTHING",
            {key_of(i), korvel::platform::sha256_hex(publishable_of(key_of(i)))});
        korvel::cloud::storage::store_machine_key(
            s, clock, key_of(i), "M1", korvel::platform::sha256_hex(machine_key_of(key_of(i))));
      }
    });
    Servers servers = start_servers(db_spec, processes, dir);

    // 1. The night: every client's seven requests, 32 clients at a time.
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    std::mutex failures_mutex;
    std::vector<std::string> failure_notes;
    std::vector<std::thread> threads;
    const auto t0 = Clock::now();
    for (int w = 0; w < 32; ++w) {
      threads.emplace_back([&] {
        std::vector<std::unique_ptr<httplib::Client>> http;
        for (int port : servers.ports) {
          http.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
          http.back()->set_read_timeout(120, 0);
        }
        for (int i = next++; i < clients; i = next++) {
          int turn = i;
          for (const auto& r : night_of(key_of(i))) {
            auto& c = *http[static_cast<size_t>(turn++) % http.size()];
            auto res = c.Post(r.path, r.rest ? rest_headers(key_of(i)) : machine_headers(key_of(i)),
                              r.body, "application/json");
            if (!res || (res->status != 200 && res->status != 201)) {
              ++failed;
              std::lock_guard lock(failures_mutex);
              if (failure_notes.size() < 5) {
                failure_notes.push_back(
                    r.path + ": " +
                    (res ? std::to_string(res->status) + " " + res->body.substr(0, 200)
                         : "no answer (" + httplib::to_string(res.error()) + ")"));
              }
            }
          }
        }
      });
    }
    for (auto& t : threads) t.join();
    const double night = std::chrono::duration<double>(Clock::now() - t0).count();
    const auto stored = std::get<std::int64_t>(
        db->query("SELECT (SELECT COUNT(*) FROM pushed_rows) + (SELECT COUNT(*) FROM "
                  "deep_dive_config) + (SELECT COUNT(*) FROM discovery_notes)")[0][0]);
    const std::int64_t expected = static_cast<std::int64_t>(clients) * kRowsPerClient;
    if (failed || stored != expected) ++failures;
    std::printf(
        "night  %-10s processes=%d clients=%6d  %8.2f s  %9.0f rows/s  %7.1f req/s  "
        "rows %lld/%lld  failed %d\n",
        pg ? "postgresql" : "sqlite", processes, clients, night,
        static_cast<double>(stored) / night, clients * 7 / night, static_cast<long long>(stored),
        static_cast<long long>(expected), failed.load());
    for (const auto& note : failure_notes) std::printf("  failed: %s\n", note.c_str());
    if (copy && !pg) std::printf("copy   not measured: the COPY baseline needs PostgreSQL\n");
#if KORVEL_BENCH_COPY
    if (copy && pg) {
      try {
        const auto base = korvel::bench::copy_baseline(db_spec);
        std::printf("copy   postgresql rows %lld  %8.2f s  %9.0f rows/s  night %.1fx copy\n",
                    static_cast<long long>(base.rows), base.seconds,
                    static_cast<double>(base.rows) / base.seconds, night / base.seconds);
      } catch (const std::exception& e) {
        ++failures;
        std::printf("copy   not measured: %s\n", e.what());
      }
    }
#else
    if (copy && pg) std::printf("copy   not measured: built without libpq\n");
#endif
    if (failed) {
      // What the servers logged about it.
      int shown = 0;
      for (const auto& p : servers.processes) {
        const std::string log = p->output();
        for (size_t at = 0; at < log.size() && shown < 10;) {
          const size_t end = std::min(log.find('\n', at), log.size());
          const std::string line = log.substr(at, end - at);
          if (line.find("[ERROR]") != std::string::npos ||
              std::regex_search(line, std::regex(R"( (408|413|5\d\d)$)"))) {
            std::printf("  server: %s\n", line.c_str());
            ++shown;
          }
          at = end + 1;
        }
      }
    }
    std::fflush(stdout);

    // 2. Small pushes: C clients each pushing one pattern row again and again.
    for (int concurrent : small) {
      std::atomic<bool> stop{false};
      std::mutex latencies_mutex;
      std::vector<double> latencies;
      std::atomic<int> errors{0};
      std::vector<std::thread> pushers;
      const auto s0 = Clock::now();
      for (int c = 0; c < concurrent; ++c) {
        pushers.emplace_back([&, c] {
          httplib::Client http("127.0.0.1",
                               servers.ports[static_cast<size_t>(c) % servers.ports.size()]);
          http.set_read_timeout(120, 0);
          const std::string body = R"({"client_key": ")" + key_of(c % clients) +
                                   R"(", "machine_id": "M1", "kind": "patterns", "rows": )"
                                   R"([{"pattern_type": "rapid_switching", "confidence": 0.5}]})";
          const httplib::Headers headers = machine_headers(key_of(c % clients));
          std::vector<double> mine;
          while (!stop) {
            const auto r0 = Clock::now();
            auto res = http.Post("/api/sync_push.php", headers, body, "application/json");
            mine.push_back(std::chrono::duration<double>(Clock::now() - r0).count());
            if (!res || res->status != 200) ++errors;
          }
          std::lock_guard lock(latencies_mutex);
          latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
      }
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      stop = true;
      for (auto& t : pushers) t.join();
      const double span = std::chrono::duration<double>(Clock::now() - s0).count();
      std::sort(latencies.begin(), latencies.end());
      const auto pct = [&](double p) {
        return latencies.empty()
                   ? 0.0
                   : latencies[std::min(
                         latencies.size() - 1,
                         static_cast<size_t>(p * static_cast<double>(latencies.size())))];
      };
      if (errors) ++failures;
      std::printf(
          "small  %-10s processes=%d concurrent=%3d  %7.1f req/s  p50 %6.1f ms  p99 %7.1f ms"
          "  errors %d\n",
          pg ? "postgresql" : "sqlite", processes, concurrent,
          static_cast<double>(latencies.size()) / span, pct(0.50) * 1000, pct(0.99) * 1000,
          errors.load());
      std::fflush(stdout);
    }
    for (auto& p : servers.processes) p->stop();
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return failures == 0 ? 0 : 1;
}
