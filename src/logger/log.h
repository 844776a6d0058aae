// The logger process's log helpers: log_info prints the message and keeps it in the error
// log; log_error prints "ERROR: " and the message and keeps an ERROR record (with a failure:
// the message, " | ", the failure's text, then its type and where it was caught on further
// lines). Safe from any thread. Components of the logger process use the free functions,
// which go to the log installed at start-up (console only before that).
#pragma once

#include <exception>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

#include "logger/error_log.h"

namespace korvel::logger {

class Log {
 public:
  using Console = std::function<void(std::string_view)>;
  // `file` may be null (console only); `console` defaults to standard output.
  explicit Log(ErrorLog* file, Console console = {});

  void info(std::string_view message);
  void warning(std::string_view message);
  void error(std::string_view message);
  void error(std::string_view message, const std::exception& failure,
             std::source_location where = std::source_location::current());
  // For catch (...) blocks: describes the exception in flight.
  void error_current(std::string_view message,
                     std::source_location where = std::source_location::current());
  // Kept nowhere (below INFO); exists so callers can state the level they mean.
  void debug(std::string_view) {}

  void print(std::string_view line);

 private:
  ErrorLog* file_;
  Console console_;
};

// The failure's text and detail lines as written after "msg | " (exposed for tests).
std::string describe_failure(const std::exception& failure, const std::source_location& where);

void install_process_log(Log* log);
Log& process_log();

void log_info(std::string_view message);
void log_warning(std::string_view message);
void log_error(std::string_view message);
void log_error(std::string_view message, const std::exception& failure,
               std::source_location where = std::source_location::current());

}  // namespace korvel::logger
