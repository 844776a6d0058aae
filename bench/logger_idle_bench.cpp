// Runs the real korvel-logger on a still replayed desktop and reports its steady-state CPU
// use and peak resident memory against the targets (under 1% of one core, under 25 MB).
//   logger_idle_bench [seconds]      (default 30 seconds of measurement)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/text_file.h"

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

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
  const fs::path dir = fs::temp_directory_path() / ("korvel-bench-" + std::to_string(getpid()));
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "appdata");
  korvel::core::write_file_atomic(dir / "home" / "config.ini", "[client]\nNAME = Bench\n");
  korvel::core::write_file_atomic(
      dir / "still.jsonl",
      "{\"t\": 0, \"focus\": {\"title\": \"Summary - Budget.xlsx - Excel\", \"process\": \"EXCEL.EXE\"}}\n"
      "{\"t\": 0, \"windows\": [\"Summary - Budget.xlsx - Excel\", \"Inbox - Outlook\"]}\n"
      "{\"t\": 0, \"clipboard\": {\"text\": \"a\\tb\"}}\n");

  const pid_t pid = fork();
  if (pid == 0) {
    setenv("KORVEL_HOME", (dir / "home").c_str(), 1);
    setenv("APPDATA", (dir / "appdata").c_str(), 1);
    setenv("KORVEL_PLATFORM", "replay", 1);
    setenv("KORVEL_REPLAY", (dir / "still.jsonl").c_str(), 1);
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
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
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
  std::printf("korvel-logger on a still replayed desktop, %.0f s measured\n", wall);
  std::printf("  CPU          : %.3f %% of one core (target < %.1f %%) %s\n", cpu, kCpuTargetPercent,
              cpu_ok ? "✓" : "✗");
  std::printf("  peak resident: %.1f MB (now %.1f MB; target < %.0f MB) %s\n", peak_mb, rss_mb,
              kRssTargetMb, rss_ok ? "✓" : "✗");
  std::printf("  clean exit on SIGTERM: %s\n",
              WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "yes" : "no");
  return cpu_ok && rss_ok ? 0 : 1;
}
