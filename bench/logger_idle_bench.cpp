// Runs the real korvel-logger, with its eight deep-dive threads, on a replayed desktop and
// reports its steady-state CPU use and peak resident memory against the targets (under 1% of
// one core, under 25 MB).
//   logger_idle_bench [seconds] [still|busy]   (default 30 seconds of a still desktop)
// A busy desktop brings another application to the front every second.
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

const char* const kStill =
    "{\"t\": 0, \"focus\": {\"title\": \"Summary - Budget.xlsx - Excel\", \"process\": "
    "\"EXCEL.EXE\"}}\n"
    "{\"t\": 0, \"windows\": [\"Summary - Budget.xlsx - Excel\", \"Inbox - Outlook\"]}\n"
    "{\"t\": 0, \"clipboard\": {\"text\": \"a\\tb\"}}\n";

// One focus change a second through the eight applications, for the whole measurement.
std::string busy_script(double seconds) {
  const char* const windows[][2] = {
      {"Summary - Budget.xlsx - Excel", "EXCEL.EXE"},
      {"Inbox - someone@example.test - Outlook", "OUTLOOK.EXE"},
      {"Report.docx - Word", "WINWORD.EXE"},
      {"Q3.pptx - PowerPoint", "POWERPNT.EXE"},
      {"General | Marketing | Microsoft Teams", "ms-teams.exe"},
      {"Zoom Meeting", "Zoom.exe"},
      {"Create Sales Order - SAP Easy Access", "saplogon.exe"},
      {"Acme Ltd - QuickBooks Desktop Pro - Invoices", "QBW32.EXE"},
  };
  std::string out =
      "{\"t\": 0, \"com\": {\"word\": \"Report.docx\", \"powerpoint\": {\"deck\": "
      "\"Q3.pptx\", \"slide\": 3}, \"sap\": {\"transaction\": \"VA01\", \"system\": "
      "\"PRD\", \"screen\": 100}}}\n";
  const int count = static_cast<int>(seconds) + 10;
  for (int i = 0; i < count; ++i) {
    const auto& w = windows[i % 8];
    out += "{\"t\": " + std::to_string(i) + ", \"focus\": {\"title\": \"" + w[0] +
           "\", \"process\": \"" + w[1] + "\"}}\n";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
  const std::string desktop = argc > 2 ? argv[2] : "still";
  if (desktop != "still" && desktop != "busy") {
    std::fprintf(stderr, "usage: logger_idle_bench [seconds] [still|busy]\n");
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
