// Benchmark of one pattern engine run on generated activity databases of 100k and 1M events:
// the engine's time against reading the same tables with a bare SELECT, the engine's peak
// memory (measured in a child process so generation does not count), the longest time one
// engine read held the database, and the longest wait of a logger-like writer meanwhile.
// Columns: ratio = engine / bare read; save s = time in the transactions that save the
// findings (one per detector); ratio* = the engine without those saves / bare read.
//
//   korvel-bench-patterns [--sizes 100000,1000000] [--dir DIR] [--keep]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "activity_generator.h"
#include "core/clock.h"
#include "core/json_text.h"
#include "patterns/pattern_engine.h"
#include "store/db.h"

namespace {

using Steady = std::chrono::steady_clock;

double since(Steady::time_point t) {
  return std::chrono::duration<double>(Steady::now() - t).count();
}

const char* const kTables[] = {
    "events",     "teams_events",      "zoom_events", "word_events", "powerpoint_events",
    "sap_events", "accounting_events", "excel_events"};

// Reads every row and column of the tables the engine reads, keeping nothing.
double bare_read(const std::string& db) {
  const auto start = Steady::now();
  std::size_t bytes = 0;
  for (const char* table : kTables) {
    korvel::store::Connection conn(db);
    auto stmt = conn.prepare(std::string("SELECT * FROM ") + table);
    while (stmt.step()) {
      for (int c = 0; c < stmt.column_count(); ++c) {
        bytes += korvel::store::value_text(stmt.column_value(c)).size();
      }
    }
  }
  if (bytes == 0) std::cerr << "no rows read\n";
  return since(start);
}

class HoldTimer : public korvel::patterns::ReadObserver {
 public:
  void read_started(std::string_view) override { started_ = Steady::now(); }
  void read_finished(std::string_view) override {
    longest = std::max(longest, since(started_));
    ++reads;
  }
  void save_started() override { save_started_ = Steady::now(); }
  void save_finished() override {
    const double d = since(save_started_);
    save_seconds += d;
    ++saves;
  }
  double longest = 0;
  long reads = 0;
  double save_seconds = 0;
  long saves = 0;

 private:
  Steady::time_point started_;
  Steady::time_point save_started_;
};

long peak_rss_kb() {
#ifdef __linux__
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
#endif
  return -1;
}

// Child mode: one engine run while a writer appends a row every 0.2 s, as the logger does.
int engine_only(const std::string& db, const std::string& result_path) {
  std::atomic<bool> stop{false};
  std::atomic<long> writer_max_us{0};
  std::atomic<long> writer_failures{0};
  const bool with_writer = !std::getenv("KORVEL_BENCH_NO_WRITER");
  std::thread writer([&] {
    while (with_writer && !stop) {
      const auto t = Steady::now();
      try {
        korvel::store::insert(
            db,
            "INSERT INTO events (timestamp, event_type, app_name, window_title, detail) "
            "VALUES ('2030-01-01T00:00:00', 'mouse_click', 'bench', 'bench', '')",
            {});
      } catch (const std::exception&) {
        ++writer_failures;
      }
      const long us = static_cast<long>(since(t) * 1e6);
      if (us > writer_max_us) writer_max_us = us;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  HoldTimer hold;
  std::ostringstream console;
  korvel::core::SystemClock clock;
  korvel::patterns::EngineContext ctx{db, clock, console, &hold};
  const auto start = Steady::now();
  korvel::patterns::run_pattern_engine(ctx);
  const double seconds = since(start);
  stop = true;
  writer.join();
  korvel::store::execute(db, "DELETE FROM events WHERE app_name = 'bench'");
  std::ofstream out(result_path);
  out << seconds << ' ' << hold.longest << ' ' << hold.reads << ' ' << peak_rss_kb() << ' '
      << writer_max_us / 1e6 << ' ' << writer_failures << ' ' << hold.saves << ' '
      << hold.save_seconds << '\n';
  return 0;
}

std::filesystem::path self_path(const char* argv0) {
#ifdef __linux__
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return p;
#endif
  return std::filesystem::absolute(argv0);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::int64_t> sizes{100000, 1000000};
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "korvel-bench-patterns";
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--engine-only" && i + 2 < argc) return engine_only(argv[i + 1], argv[i + 2]);
    if (arg == "--sizes" && i + 1 < argc) {
      sizes.clear();
      std::stringstream list(argv[++i]);
      for (std::string item; std::getline(list, item, ',');) sizes.push_back(std::stoll(item));
    } else if (arg == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (arg == "--keep") {
      keep = true;
    } else {
      std::cerr << "usage: korvel-bench-patterns [--sizes N,N] [--dir DIR] [--keep]\n";
      return 2;
    }
  }
  std::filesystem::create_directories(dir);
  bool all_ok = true;
  std::printf("%9s %10s %7s %7s %8s %6s %8s %7s %6s %8s %8s %9s\n", "events", "deep-dive", "gen s",
              "bare s", "engine s", "ratio", "findings", "save s", "ratio*", "peak MB", "hold s",
              "writer s");
  for (const std::int64_t n : sizes) {
    const std::string db = (dir / ("patterns_" + std::to_string(n) + ".db")).string();
    const bool reuse = keep && std::filesystem::exists(db);
    double gen_seconds = 0;
    if (!reuse) {
      std::filesystem::remove(db);
      const auto t = Steady::now();
      korvel::bench::generate_activity(db, korvel::bench::profile_for_events(n));
      gen_seconds = since(t);
    }
    const auto events =
        std::get<std::int64_t>(korvel::store::query(db, "SELECT count(*) FROM events")[0][0]);
    std::int64_t deep = 0;
    for (const char* table : kTables) {
      if (std::string_view(table) == "events") continue;
      deep += std::get<std::int64_t>(
          korvel::store::query(db, std::string("SELECT count(*) FROM ") + table)[0][0]);
    }
    bare_read(db);  // warm the page cache so both timings read from memory
    const double bare = bare_read(db);
    const std::string result = (dir / ("result_" + std::to_string(n) + ".txt")).string();
    const std::string cmd =
        "\"" + self_path(argv[0]).string() + "\" --engine-only \"" + db + "\" \"" + result + "\"";
    if (std::system(cmd.c_str()) != 0) {
      std::cerr << "engine run failed for " << n << " events\n";
      return 1;
    }
    double engine = 0, hold = 0, writer_max = 0, save_seconds = 0;
    long reads = 0, rss_kb = 0, writer_failures = 0, saves = 0;
    std::ifstream(result) >> engine >> hold >> reads >> rss_kb >> writer_max >> writer_failures >>
        saves >> save_seconds;
    const auto findings =
        std::get<std::int64_t>(korvel::store::query(db, "SELECT count(*) FROM patterns")[0][0]);
    const double ratio = engine / bare;
    const double ratio_without_saves = (engine - save_seconds) / bare;
    std::printf("%9lld %10lld %7.2f %7.3f %8.3f %6.2f %8ld %7.3f %6.2f %8.1f %8.3f %9.3f\n",
                static_cast<long long>(events), static_cast<long long>(deep), gen_seconds, bare,
                engine, ratio, static_cast<long>(findings), save_seconds, ratio_without_saves,
                rss_kb / 1024.0, hold, writer_max);
    const bool ok = ratio <= 2.0 && rss_kb < 200 * 1024 && hold < 1.0 && writer_failures == 0;
    std::printf(
        "          %ld reads, %ld save transactions; writer failures %ld; targets "
        "(engine <= 2x bare read, < 200 MB, every read < 1 s): %s\n",
        reads, saves, writer_failures, ok ? "met" : "MISSED");
    all_ok = all_ok && ok;
  }
  return all_ok ? 0 : 1;
}
