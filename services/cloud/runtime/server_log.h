// The server's log: one line per record ("YYYY-MM-DD HH:MM:SS [LEVEL] message") on a stream,
// flushed at once. Control characters in a message (request paths arrive percent-decoded)
// are written as escapes, so no request can start or break a line. Callers never pass keys
// or tokens. Any thread may call.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/thread_annotations.h"

namespace korvel::cloud::runtime {

// Backslash, CR, LF and tab as \\ \r \n \t; other control characters (NUL, ESC, DEL) as \xNN.
std::string escape_log_text(std::string_view text);

class ServerLog {
 public:
  ServerLog(std::ostream& out, const core::Clock& clock) : out_(out), clock_(clock) {}
  void info(std::string_view message) { write("INFO", message); }
  void warning(std::string_view message) { write("WARNING", message); }
  void error(std::string_view message) { write("ERROR", message); }

 private:
  void write(std::string_view level, std::string_view message);

  core::Mutex mutex_;
  std::ostream& out_ GUARDED_BY(mutex_);
  const core::Clock& clock_;
};

}  // namespace korvel::cloud::runtime
