// The read paths besides the pattern engine, on the same generated activity databases, against
// a bare read of the `events` rows: the sync's daily aggregates and whole-database totals, the
// focus dwell walk alone, and korvel-dashboard itself (after the recommendations) against a bare
// read of every row it shows, with its peak memory. Also the capture write path: rows per second
// when every row opens its own connection and commits, as the logger writes. One line per
// measurement, "name|value|unit|note", for bench/run-all to tabulate.
//
//   korvel-bench-read-paths [--sizes 100000,1000000] [--dir DIR] [--dashboard-at N]
//                           [--capture-rows N]
// A database DIR/patterns_N.db that already exists is reused (korvel-bench-patterns --keep
// leaves them there).
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "activity_generator.h"
#include "config/app_names.h"
#include "config/settings.h"
#include "core/clock.h"
#include "core/text_file.h"
#include "dashboard/dashboard_generator.h"
#include "platform/http_client.h"
#include "recommend/recommend_run.h"
#include "store/activity.h"
#include "store/db.h"
#include "store/schema.h"
#include "sync/aggregates.h"
#include "sync/sync_agent.h"

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

double since(Steady::time_point t) {
  return std::chrono::duration<double>(Steady::now() - t).count();
}

void line(const std::string& name, double value, const char* unit, const std::string& note) {
  std::printf("%s|%.3f|%s|%s\n", name.c_str(), value, unit, note.c_str());
  std::fflush(stdout);
}

// Every row and column of `tables`, keeping nothing.
double bare_read(const std::string& db, std::initializer_list<const char*> tables) {
  const auto start = Steady::now();
  std::size_t bytes = 0;
  korvel::store::Connection conn(db);
  for (const char* table : tables) {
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

double bare_events_read(const std::string& db) { return bare_read(db, {"events"}); }

// The command as a person runs it, in `folder` with `home` as its data home: its wall time and
// its own peak resident memory. A child's peak in wait4() also counts the parent it was forked
// from, so the peak is read from the child's /proc entry when it stops on its way out.
struct CommandRun {
  double seconds = 0;
  double peak_mb = -1;
  bool ok = false;
};
CommandRun run_command(const std::string& binary, const fs::path& folder, const fs::path& home) {
  CommandRun run;
  const auto start = Steady::now();
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || chdir(folder.c_str()) != 0 ||
        setenv("KORVEL_HOME", home.c_str(), 1) != 0) {
      _exit(127);
    }
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  bool traced = false;
  while (wait4(pid, &status, 0, &usage) == pid) {
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    int deliver = 0;
    if (!traced && WSTOPSIG(status) == SIGTRAP) {  // stopped after exec
      traced = ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT) == 0;
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      std::ifstream proc("/proc/" + std::to_string(pid) + "/status");
      for (std::string line; std::getline(proc, line);) {
        if (line.rfind("VmHWM:", 0) == 0) run.peak_mb = std::stod(line.substr(6)) / 1024.0;
      }
    } else {
      deliver = WSTOPSIG(status);
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
  run.seconds = since(start);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (run.peak_mb < 0) run.peak_mb = usage.ru_maxrss / 1024.0;  // an upper bound only
  return run;
}

std::string ratio_text(double value, double base) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", value / base);
  return text;
}

int read_paths(const std::string& db, std::int64_t n, bool dashboard) {
  const std::string size = std::to_string(n);
  const std::string at = " (" + size + " events)";
  bare_events_read(db);  // warm the page cache so every timing reads from memory
  const double bare = bare_events_read(db);
  line("bare read, events only" + at, bare, "s", "SELECT * FROM events");

  korvel::core::SystemClock clock;
  std::ostringstream console;
  korvel::sync::SyncConfig config;
  config.db_path = db;
  config.client_key = "bench";
  config.industry = "Logistics";
  auto http = korvel::platform::make_http_client();
  korvel::sync::SyncAgent agent(config, *http, clock, console, {});

  auto t = Steady::now();
  const auto days = korvel::sync::compute_enriched_aggregates(agent);
  const double aggregates = since(t);
  line("daily aggregates" + at, aggregates, "s",
       std::to_string(days.size()) + " days; " + std::to_string(aggregates / bare).substr(0, 4) +
           "x bare read");

  t = Steady::now();
  const auto stats = korvel::sync::get_local_stats(agent);
  const double totals = since(t);
  line("whole-database totals" + at, totals, "s",
       std::to_string(stats.total_events) + " events; " +
           std::to_string(totals / bare).substr(0, 4) + "x bare read");

  t = Steady::now();
  korvel::store::FocusDwell dwell;
  {
    korvel::store::Connection conn(db);
    dwell = korvel::store::focus_dwell(conn, {korvel::config::sync_noise_apps(), nullptr,
                                              korvel::store::ZoneRule::kIgnoreOffsets});
  }
  const double walk = since(t);
  line("focus dwell" + at, walk, "s",
       std::to_string(dwell.focus_events) + " focus events; " +
           std::to_string(walk / bare).substr(0, 4) + "x bare read");

  if (dashboard) {
    const fs::path home = fs::path(db).parent_path() / ("dashboard_" + size);
    fs::create_directories(home);
    korvel::core::write_file_atomic(home / "config.ini",
                                    "[client]\nNAME = Bench\nINDUSTRY = Logistics\n[paths]\n"
                                    "DB_PATH = " +
                                        db + "\n");
    // The nightly order: the recommendations the page shows come first (no AI drafting).
    const auto settings = korvel::config::Settings::load_from(home);
    korvel::recommend::RecommendRun recommend;
    recommend.settings = &settings;
    recommend.clock = &clock;
    recommend.use_ai = false;
    std::ostringstream recommend_out;
    if (korvel::recommend::run_recommend(recommend, recommend_out, recommend_out) !=
        korvel::recommend::RunOutcome::kDone) {
      std::cerr << "recommendations failed:\n" << recommend_out.str();
      return 1;
    }
    // The command on the same warm file, against a bare read of every row of the three
    // tables it shows; best of three, each pair run back to back.
    const fs::path page = home / korvel::dashboard::kPageFileName;
    double shown = 1e9;
    CommandRun best;
    best.seconds = 1e9;
    for (int round = 0; round < 3; ++round) {
      shown = std::min(shown, bare_read(db, {"events", "patterns", "recommendations"}));
      fs::copy_file(KORVEL_DASHBOARD_TEMPLATE, page, fs::copy_options::overwrite_existing);
      const CommandRun run = run_command(KORVEL_DASHBOARD_BIN, home, home);
      if (!run.ok) {
        std::cerr << "korvel-dashboard failed in " << home << "\n";
        return 1;
      }
      if (run.seconds < best.seconds) best = run;
    }
    line("bare read, rows the dashboard shows" + at, shown, "s",
         "SELECT * FROM events, patterns, recommendations");
    const bool met = best.seconds <= shown;
    char peak[32];
    std::snprintf(peak, sizeof peak, "%.1f", best.peak_mb);
    line("dashboard, korvel-dashboard" + at, best.seconds, "s",
         ratio_text(best.seconds, shown) + " bare read; peak " + peak + " MB; " +
             std::to_string(fs::file_size(page) / 1024) + " kB page; target <= 1.0x " +
             (met ? "met" : "missed"));
    fs::remove_all(home);
    if (!met) return 1;
  }
  return 0;
}

// Rows one after another through store::insert: a connection opened, one INSERT committed,
// the connection closed, as each captured event is written.
int capture_write(const fs::path& dir, int rows) {
  const std::string db = (dir / "capture.db").string();
  fs::remove(db);
  korvel::store::create_table(db, korvel::store::kEventsTable);
  const auto t = Steady::now();
  for (int i = 0; i < rows; ++i) {
    korvel::store::insert(
        db,
        "INSERT INTO events (timestamp, event_type, app_name, window_title, "
        "detail) VALUES (?, ?, ?, ?, ?)",
        {std::string("2024-03-04T09:00:00"), std::string("mouse_click"), std::string("EXCEL.EXE"),
         std::string("Summary - Budget.xlsx - Excel"), std::string("x=40,y=60")});
  }
  const double seconds = since(t);
  const auto stored =
      std::get<std::int64_t>(korvel::store::query(db, "SELECT COUNT(*) FROM events")[0][0]);
  fs::remove(db);
  line("capture write path", rows / seconds, "rows/s",
       std::to_string(stored) + " of " + std::to_string(rows) + " rows, " +
           std::to_string(seconds * 1000 / rows).substr(0, 5) + " ms a row");
  return stored == rows ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::int64_t> sizes{100000, 1000000};
  fs::path dir = fs::temp_directory_path() / "korvel-bench-patterns";
  std::int64_t dashboard_at = 1000000;
  int capture_rows = 2000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--sizes" && i + 1 < argc) {
      sizes.clear();
      std::stringstream list(argv[++i]);
      for (std::string item; std::getline(list, item, ',');) sizes.push_back(std::stoll(item));
    } else if (arg == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (arg == "--dashboard-at" && i + 1 < argc) {
      dashboard_at = std::stoll(argv[++i]);
    } else if (arg == "--capture-rows" && i + 1 < argc) {
      capture_rows = std::stoi(argv[++i]);
    } else {
      std::cerr << "usage: korvel-bench-read-paths [--sizes N,N] [--dir DIR] [--dashboard-at N] "
                   "[--capture-rows N]\n";
      return 2;
    }
  }
  fs::create_directories(dir);
  int failed = 0;
  for (const std::int64_t n : sizes) {
    const std::string db = (dir / ("patterns_" + std::to_string(n) + ".db")).string();
    if (!fs::exists(db)) {
      korvel::bench::generate_activity(db, korvel::bench::profile_for_events(n));
    }
    failed += read_paths(db, n, n == dashboard_at);
  }
  if (capture_rows > 0) failed += capture_write(dir, capture_rows);
  return failed == 0 ? 0 : 1;
}
