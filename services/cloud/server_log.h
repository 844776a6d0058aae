// The server's log: one line per record ("YYYY-MM-DD HH:MM:SS [LEVEL] message") on a stream,
// flushed at once. Callers never pass keys or tokens. Any thread may call.
#pragma once

#include <mutex>
#include <ostream>
#include <string_view>

#include "core/clock.h"

namespace korvel::cloud {

class ServerLog {
 public:
  ServerLog(std::ostream& out, const core::Clock& clock) : out_(out), clock_(clock) {}
  void info(std::string_view message) { write("INFO", message); }
  void warning(std::string_view message) { write("WARNING", message); }
  void error(std::string_view message) { write("ERROR", message); }

 private:
  void write(std::string_view level, std::string_view message);

  std::mutex mutex_;
  std::ostream& out_;
  const core::Clock& clock_;
};

}  // namespace korvel::cloud
