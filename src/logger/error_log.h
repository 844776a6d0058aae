// The tray logger's error log: korvel_errors.log under the Korvel folder of APPDATA (of the
// home directory when APPDATA is unset), whatever the data home is. Records are appended
// one per line as "YYYY-MM-DD HH:MM:SS [LEVEL] message". Safe from any thread.
#pragma once

#include <filesystem>
#include <fstream>
#include <string_view>

#include "core/clock.h"
#include "core/thread_annotations.h"

namespace korvel::logger {

enum class Level { debug, info, warning, error };

// The log file's path by the rule above.
std::filesystem::path error_log_path();

class ErrorLog {
 public:
  // Creates the folder (with missing parents) and opens the file for appending; throws
  // std::runtime_error naming the path when either fails.
  ErrorLog(const std::filesystem::path& file, const core::Clock& clock);

  // Appends one record; levels below INFO are not kept. A multi-line message continues on
  // further lines as given.
  void write(Level level, std::string_view message);
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  const core::Clock& clock_;
  core::Mutex mutex_;
  std::ofstream out_ GUARDED_BY(mutex_);
};

// "YYYY-MM-DD HH:MM:SS [LEVEL] message" (the record's first line).
std::string format_record(const core::CivilTime& local, Level level, std::string_view message);

}  // namespace korvel::logger
