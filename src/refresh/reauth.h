// The auth-state file through which the nightly push tells the tray logger that the push
// endpoint rejected this machine, and the rules for prompting the user. Every operation is
// callable from any thread of either process and never throws; file problems are logged.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/json_text.h"

namespace korvel::refresh {

inline constexpr int SNOOZE_HOURS = 24;

// Debug lines are below every threshold in use; sinks may drop them.
enum class LogLevel { debug, info, warning, error };
using LogSink = std::function<void(LogLevel, const std::string&)>;

// Where the "reauth: " lines of this process go. Until a process installs its own (the tray
// logger's error log), warnings go to standard error and information lines are dropped.
void set_log_sink(LogSink sink);

// %APPDATA%\Korvel, or Korvel under the working directory when APPDATA is unset; never the
// configurable data home, so both processes meet at the same file.
std::filesystem::path auth_state_dir();
std::filesystem::path auth_state_path();

// The operations on one state file, with the time source and log made explicit.
class AuthStateFile {
 public:
  AuthStateFile(std::filesystem::path path, const core::Clock& clock, LogSink log);

  void record_auth_failure(const std::string& client_key, const std::string& machine_id);
  void clear_auth_state();
  void snooze();
  // The parsed file; an empty object when there is none or it cannot be used.
  core::Json check_state();
  bool needs_reauth_prompt();

  const std::filesystem::path& path() const { return path_; }

 private:
  core::Json read_state();
  bool write_state(const core::Json& state);
  void log(LogLevel level, const std::string& line) const;

  std::filesystem::path path_;
  const core::Clock& clock_;
  LogSink log_;
};

// The same operations on this process's file, with the process clock and log sink.
void record_auth_failure(const std::string& client_key, const std::string& machine_id);
void clear_auth_state();
void snooze();
core::Json check_state();
bool needs_reauth_prompt();

// Seconds since the epoch of a "YYYY-MM-DDTHH:MM:SSZ" text in exactly that form.
std::optional<double> parse_utc_z(std::string_view text);

}  // namespace korvel::refresh
