#include "logger/log.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

#include "platform/console.h"

namespace korvel::logger {
namespace {

std::string type_name(const std::exception& e) {
  const char* raw = typeid(e).name();
#if defined(__GNUG__)
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
  if (status == 0 && demangled) return demangled.get();
#endif
  return raw;
}

std::atomic<Log*> g_log{nullptr};

}  // namespace

std::string describe_failure(const std::exception& failure, const std::source_location& where) {
  std::string text = failure.what();
  text += "\n  type: ";
  text += type_name(failure);
  text += "\n  message: ";
  text += failure.what();
  text += "\n  caught at: ";
  text += where.file_name();
  text += ":";
  text += std::to_string(where.line());
  text += " in ";
  text += where.function_name();
  return text;
}

Log::Log(ErrorLog* file, Console console) : file_(file), console_(std::move(console)) {}

void Log::print(std::string_view line) {
  if (console_) {
    console_(line);
  } else {
    platform::console_line(line);
  }
}

void Log::info(std::string_view message) {
  print(message);
  if (file_) file_->write(Level::info, message);
}

static std::string prefixed(const char* prefix, std::string_view message) {
  std::string line = prefix;
  line += message;
  return line;
}

void Log::warning(std::string_view message) {
  print(prefixed("WARNING: ", message));
  if (file_) file_->write(Level::warning, message);
}

void Log::error(std::string_view message) {
  print(prefixed("ERROR: ", message));
  if (file_) file_->write(Level::error, message);
}

void Log::error(std::string_view message, const std::exception& failure,
                std::source_location where) {
  print(prefixed("ERROR: ", message));
  if (file_) {
    file_->write(Level::error, std::string(message) + " | " + describe_failure(failure, where));
  }
}

void Log::error_current(std::string_view message, std::source_location where) {
  try {
    throw;
  } catch (const std::exception& e) {
    error(message, e, where);
  } catch (...) {
    error(std::string(message) + " | unknown failure");
  }
}

void install_process_log(Log* log) { g_log = log; }

Log& process_log() {
  static Log console_only(nullptr);
  Log* log = g_log.load();
  return log ? *log : console_only;
}

void log_info(std::string_view message) { process_log().info(message); }
void log_warning(std::string_view message) { process_log().warning(message); }
void log_error(std::string_view message) { process_log().error(message); }
void log_error(std::string_view message, const std::exception& failure,
               std::source_location where) {
  process_log().error(message, failure, where);
}

}  // namespace korvel::logger
