// Runs the real korvel-logger, with its eight deep-dive threads, on a replayed desktop and
// reports its steady-state CPU use and peak resident memory against the targets (under 1% of
// one core, under 25 MB).
//   logger_idle_bench [seconds] [still|busy]   (default 30 seconds of a still desktop)
// A busy desktop brings another application to the front every second.
//   logger_idle_bench soak [simulated-hours] [speed]   (default 8 hours at 100x)
// Soak: a busy day at a sped-up clock; resident memory must stay within 2 MB of its level
// after warm-up, the thread count must not change, and every scripted row must be written.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "core/text_file.h"
#include "store/db.h"

namespace fs = std::filesystem;

namespace {

constexpr double kCpuTargetPercent = 1.0;
constexpr double kRssTargetMb = 25.0;

// utime + stime of the process, in clock ticks.
long long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  long long utime = 0;
  long long stime = 0;
  fields >> utime >> stime;
  return utime + stime;
}

// A "VmHWM"/"VmRSS"-style field of /proc/<pid>/status in megabytes.
double status_mb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atof(line.c_str() + field.size() + 1) / 1024.0;
  }
  return -1;
}

const char* const kStill =
    "{\"t\": 0, \"focus\": {\"title\": \"Summary - Budget.xlsx - Excel\", \"process\": "
    "\"EXCEL.EXE\"}}\n"
    "{\"t\": 0, \"windows\": [\"Summary - Budget.xlsx - Excel\", \"Inbox - Outlook\"]}\n"
    "{\"t\": 0, \"clipboard\": {\"text\": \"a\\tb\"}}\n";

const char* const kBusyWindows[][2] = {
    {"Summary - Budget.xlsx - Excel", "EXCEL.EXE"},
    {"Inbox - someone@example.test - Outlook", "OUTLOOK.EXE"},
    {"Report.docx - Word", "WINWORD.EXE"},
    {"Q3.pptx - PowerPoint", "POWERPNT.EXE"},
    {"General | Marketing | Microsoft Teams", "ms-teams.exe"},
    {"Zoom Meeting", "Zoom.exe"},
    {"Create Sales Order - SAP Easy Access", "saplogon.exe"},
    {"Acme Ltd - QuickBooks Desktop Pro - Invoices", "QBW32.EXE"},
};

const char* const kBusyCom =
    "{\"t\": 0, \"com\": {\"word\": \"Report.docx\", \"powerpoint\": {\"deck\": "
    "\"Q3.pptx\", \"slide\": 3}, \"sap\": {\"transaction\": \"VA01\", \"system\": "
    "\"PRD\", \"screen\": 100}}}\n";

// One focus change a second through the eight applications, for the whole measurement.
std::string busy_script(double seconds) {
  const auto& windows = kBusyWindows;
  std::string out = kBusyCom;
  const int count = static_cast<int>(seconds) + 10;
  for (int i = 0; i < count; ++i) {
    const auto& w = windows[i % 8];
    out += "{\"t\": " + std::to_string(i) + ", \"focus\": {\"title\": \"" + w[0] +
           "\", \"process\": \"" + w[1] + "\"}}\n";
  }
  return out;
}

// A raw numeric field of /proc/<pid>/status ("Threads", "VmRSS" in kB); -1 when absent.
long status_value(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

constexpr double kSoakRssGrowthMb = 2.0;
constexpr double kSoakCycleSeconds = 15.0;
// One typing burst in this many may be lost to stalls of a loaded machine (see the check).
constexpr long kSoakBurstSlack = 50;

// Every fifteen desktop seconds: the next application in front, a typing burst of 2 s (keys
// every half second, well inside the typing gap), a click and a copy. Input is stamped when
// the replay desktop delivers it, and a sped-up clock turns a slow write of a few tens of
// milliseconds into seconds of desktop time, so the steps leave seconds to spare around the
// typing thresholds. Input before the logger is ready is held and delivered at once, so
// the cycles start after `lead_in`. Quits at `seconds`. Returns the script and the rows it should
// produce.
std::pair<std::string, std::map<std::string, long>> soak_script(double lead_in, double seconds) {
  std::string out = kBusyCom;
  std::map<std::string, long> expected;
  auto at = [](double t) { return "{\"t\": " + std::to_string(t) + ", "; };
  long n = 0;
  for (double t = lead_in; t + kSoakCycleSeconds <= seconds; t += kSoakCycleSeconds, ++n) {
    const auto& w = kBusyWindows[n % 8];
    out += at(t) + "\"focus\": {\"title\": \"" + w[0] + "\", \"process\": \"" + w[1] + "\"}}\n";
    for (double k = 1; k <= 3; k += 0.5) out += at(t + k) + "\"keys\": 2}\n";
    out += at(t + 5) + "\"click\": {\"x\": 40, \"y\": 60}}\n";
    out += at(t + 5) + "\"clipboard\": {\"text\": \"copy " + std::to_string(n) + "\"}}\n";
    ++expected["app_focus"];
    ++expected["keyboard_burst"];
    ++expected["mouse_click"];
    ++expected["clipboard_copy"];
  }
  out += at(seconds) + "\"tray\": \"quit\"}\n";
  return {out, expected};
}

int soak(double hours, double speed) {
  const double seconds = hours * 3600.0;
  // Caches, SQLite's page cache and the allocator settle in the first part of the day.
  const double warmup = std::min(std::max(900.0, seconds / 8), seconds / 4);
  const fs::path dir = fs::temp_directory_path() / ("korvel-soak-" + std::to_string(getpid()));
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "appdata");
  korvel::core::write_file_atomic(dir / "home" / "config.ini", "[client]\nNAME = Bench\n");
  // Start-up takes a few real seconds, minutes of desktop time at a sped-up clock.
  const double lead_in = 5 * speed;
  const auto [script, expected] = soak_script(lead_in, seconds);
  korvel::core::write_file_atomic(dir / "desktop.jsonl", script);

  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("KORVEL_HOME", (dir / "home").c_str(), 1);
    setenv("APPDATA", (dir / "appdata").c_str(), 1);
    setenv("KORVEL_PLATFORM", "replay", 1);
    setenv("KORVEL_REPLAY", (dir / "desktop.jsonl").c_str(), 1);
    setenv("KORVEL_CLOCK_SPEED", std::to_string(speed).c_str(), 1);
    unsetenv("KORVEL_CLOCK_START");
    unsetenv("KORVEL_CLOCK_STEPS");
    freopen("/dev/null", "w", stdout);
    execl(KORVEL_LOGGER_BIN, KORVEL_LOGGER_BIN, static_cast<char*>(nullptr));
    _exit(127);
  }
  const double limit = seconds / speed + 120;
  long warm_rss = -1, max_rss = 0, end_rss = 0;
  long warm_threads = -1, min_threads = 0, max_threads = 0;
  long long ticks = 0;
  int status = 0;
  bool exited = false, timed_out = false;
  double elapsed = 0;
  while (!exited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
    const long rss = status_value(pid, "VmRSS");
    const long threads = status_value(pid, "Threads");
    const long long t = cpu_ticks(pid);
    if (rss < 0 || threads < 0) continue;
    // The last samples before the quit line arrive can catch the shutdown.
    if (elapsed * speed > seconds - 30) continue;
    end_rss = rss;
    if (t >= 0) ticks = t;
    if (elapsed * speed < warmup) continue;
    if (warm_rss < 0) {
      warm_rss = max_rss = rss;
      warm_threads = min_threads = max_threads = threads;
    }
    max_rss = std::max(max_rss, rss);
    min_threads = std::min(min_threads, threads);
    max_threads = std::max(max_threads, threads);
    if (elapsed > limit) {
      timed_out = true;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
  }

  std::map<std::string, long> written;
  const auto db = (dir / "home" / "korvel.db").string();
  if (fs::exists(db)) {
    for (const auto& row :
         korvel::store::query(db, "SELECT event_type, COUNT(*) FROM events GROUP BY event_type")) {
      written[korvel::store::value_text(row[0])] =
          static_cast<long>(std::get<std::int64_t>(row[1]));
    }
  }
  long deep_rows = 0, deep_tables = 0;
  if (fs::exists(db)) {
    for (const auto& table : korvel::store::query(
             db,
             "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE '%_events' "
             "AND name != 'events'")) {
      const auto name = korvel::store::value_text(table[0]);
      deep_rows += static_cast<long>(std::get<std::int64_t>(
          korvel::store::query(db, "SELECT COUNT(*) FROM \"" + name + "\"")[0][0]));
      ++deep_tables;
    }
  }
  const std::string log =
      korvel::core::read_file(dir / "appdata" / "Korvel" / "korvel_errors.log").value_or("");
  // Every row must be there, except that a few typing bursts may split or fall short: their
  // length is measured on the running clock, and at 60-100x a stall of a tenth of a second
  // on a loaded machine is seconds of desktop time. The bound keeps a real loss visible.
  const auto rows_match = [&](const std::string& type, long n) {
    const long got = written.count(type) ? written.at(type) : 0;
    if (type == "keyboard_burst") return got <= n && got >= n - n / kSoakBurstSlack;
    return got == n;
  };
  bool rows_ok = true;
  for (const auto& [type, n] : expected) rows_ok = rows_ok && rows_match(type, n);
  for (const auto& [type, n] : written) rows_ok = rows_ok && expected.count(type) != 0;
  if (rows_ok) fs::remove_all(dir);

  const double growth_mb = (max_rss - warm_rss) / 1024.0;
  const bool memory_ok = warm_rss > 0 && growth_mb <= kSoakRssGrowthMb;
  const bool threads_ok =
      warm_threads > 0 && min_threads == warm_threads && max_threads == warm_threads;
  const bool exit_ok = !timed_out && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::printf("korvel-logger soak: %.1f simulated hours at %.0fx in %.0f s (warm-up %.0f min)\n",
              hours, speed, elapsed, warmup / 60);
  std::printf(
      "  resident   : %.1f MB after warm-up, %.1f MB at most, %.1f MB at the end; "
      "growth %.2f MB (bound %.0f MB) %s\n",
      warm_rss / 1024.0, max_rss / 1024.0, end_rss / 1024.0, growth_mb, kSoakRssGrowthMb,
      memory_ok ? "✓" : "✗");
  std::printf("  threads    : %ld after warm-up, %ld..%ld over the run %s\n", warm_threads,
              min_threads, max_threads, threads_ok ? "✓" : "✗");
  std::printf("  CPU        : %.2f %% of one core at %.0fx (about %.3f %% at real speed)\n",
              100.0 * ticks / sysconf(_SC_CLK_TCK) / elapsed, speed,
              100.0 * ticks / sysconf(_SC_CLK_TCK) / elapsed / speed);
  for (const auto& [type, n] : expected) {
    const long got = written.count(type) ? written.at(type) : 0;
    std::printf("  %-15s: %ld written, %ld expected %s\n", type.c_str(), got, n,
                rows_match(type, n) ? "✓" : "✗");
  }
  for (const auto& [type, n] : written) {
    if (!expected.count(type))
      std::printf("  %-15s: %ld written, none expected ✗\n", type.c_str(), n);
  }
  std::printf("  deep-dive  : %ld rows in %ld tables\n", deep_rows, deep_tables);
  std::printf("  clean exit : %s\n", exit_ok ? "yes" : (timed_out ? "no (timed out)" : "no"));
  if (!exit_ok || !rows_ok)
    std::printf("%s(database and script kept in %s)\n", log.c_str(), dir.c_str());
  return memory_ok && threads_ok && rows_ok && exit_ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "soak") {
    const double hours = argc > 2 ? std::atof(argv[2]) : 8.0;
    const double speed = argc > 3 ? std::atof(argv[3]) : 100.0;
    if (!(hours > 0) || !(speed > 0)) {
      std::fprintf(stderr, "usage: logger_idle_bench soak [simulated-hours] [speed]\n");
      return 2;
    }
    return soak(hours, speed);
  }
  const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
  const std::string desktop = argc > 2 ? argv[2] : "still";
  if (desktop != "still" && desktop != "busy") {
    std::fprintf(stderr,
                 "usage: logger_idle_bench [seconds] [still|busy] | soak [hours] [speed]\n");
    return 2;
  }
  const fs::path dir = fs::temp_directory_path() / ("korvel-bench-" + std::to_string(getpid()));
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "appdata");
  korvel::core::write_file_atomic(dir / "home" / "config.ini", "[client]\nNAME = Bench\n");
  korvel::core::write_file_atomic(dir / "desktop.jsonl",
                                  desktop == "busy" ? busy_script(seconds) : kStill);

  const pid_t pid = fork();
  if (pid == 0) {
    setenv("KORVEL_HOME", (dir / "home").c_str(), 1);
    setenv("APPDATA", (dir / "appdata").c_str(), 1);
    setenv("KORVEL_PLATFORM", "replay", 1);
    setenv("KORVEL_REPLAY", (dir / "desktop.jsonl").c_str(), 1);
    unsetenv("KORVEL_CLOCK_SPEED");
    unsetenv("KORVEL_CLOCK_START");
    freopen("/dev/null", "w", stdout);
    execl(KORVEL_LOGGER_BIN, KORVEL_LOGGER_BIN, static_cast<char*>(nullptr));
    _exit(127);
  }
  // Start-up is not steady state: measure from a few seconds in.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const long long ticks_before = cpu_ticks(pid);
  const auto wall_before = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const long long ticks_after = cpu_ticks(pid);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  const double peak_mb = status_mb(pid, "VmHWM");
  const double rss_mb = status_mb(pid, "VmRSS");
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  const std::string log =
      korvel::core::read_file(dir / "appdata" / "Korvel" / "korvel_errors.log").value_or("");
  fs::remove_all(dir);

  if (ticks_before < 0 || ticks_after < 0) {
    std::printf("logger_idle_bench: the logger did not stay up\n%s", log.c_str());
    return 1;
  }
  const double cpu = 100.0 * (ticks_after - ticks_before) / sysconf(_SC_CLK_TCK) / wall;
  const bool cpu_ok = cpu < kCpuTargetPercent;
  const bool rss_ok = peak_mb < kRssTargetMb;
  const bool eight =
      log.find("Deep-dive spawn complete: 8/8 threads started.") != std::string::npos;
  std::printf("korvel-logger on a %s replayed desktop, %.0f s measured\n", desktop.c_str(), wall);
  std::printf("  deep-dive threads: %s\n", eight ? "8/8 running" : "not all running");
  std::printf("  CPU          : %.3f %% of one core (target < %.1f %%) %s\n", cpu,
              kCpuTargetPercent, cpu_ok ? "✓" : "✗");
  std::printf("  peak resident: %.1f MB (now %.1f MB; target < %.0f MB) %s\n", peak_mb, rss_mb,
              kRssTargetMb, rss_ok ? "✓" : "✗");
  std::printf("  clean exit on SIGTERM: %s\n",
              WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "yes" : "no");
  return cpu_ok && rss_ok ? 0 : 1;
}
