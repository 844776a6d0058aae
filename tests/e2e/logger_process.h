// Runs a Korvel command as a child process against a throw-away data home on the replay
// desktop, for the end-to-end tests of the logger and the deep-dive modules (POSIX only).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace korvel::e2e {

// A data home and APPDATA folder of its own, removed afterwards.
struct Sandbox {
  std::filesystem::path dir;
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  std::filesystem::path home() const { return dir / "home"; }
  std::filesystem::path log_file() const;
  std::string log_text() const;
  std::string stdout_text() const;
  std::string db() const { return (home() / "korvel.db").string(); }
};

// Starts `bin` with `args` in `cwd` (this process's folder when empty): this process's
// environment without the variables whose names start with one of `dropped`, plus `env`
// (NAME=value entries). Standard output and error both go to `output`. -1 (and a test
// failure) when it cannot start.
pid_t spawn(const std::string& bin, const std::vector<std::string>& args,
            const std::vector<std::string>& dropped, const std::vector<std::string>& env,
            const std::filesystem::path& output, const std::filesystem::path& cwd = {});

// Starts `bin` with `args`, the Korvel variables pointing into the sandbox, `script` as the
// replayed desktop (none when empty), the clock `speed` times faster from 2024-03-04 09:00.
// Standard output and error go to the sandbox's `output` file; `env` adds NAME=value entries.
pid_t start(const Sandbox& box, const std::string& bin, const std::vector<std::string>& args,
            const std::string& script, double speed, const std::string& output = "stdout.txt",
            const std::vector<std::string>& env = {});

// Waits for the process to end (killing it after `limit` real seconds) and returns its exit
// status, or 128 + the signal.
int finish(pid_t pid, double limit = 60);

// Waits up to `limit` real seconds until the process's output holds `text`.
bool wait_for_output(const Sandbox& box, const std::string& text, double limit = 30);

}  // namespace korvel::e2e
