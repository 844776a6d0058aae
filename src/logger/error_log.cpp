#include "logger/error_log.h"

#include <stdexcept>

#include "core/env.h"
#include "core/text_file.h"
#include "core/timestamp.h"

namespace korvel::logger {

namespace fs = std::filesystem;

namespace {

const char* level_name(Level level) {
  switch (level) {
    case Level::debug:
      return "DEBUG";
    case Level::info:
      return "INFO";
    case Level::warning:
      return "WARNING";
    case Level::error:
      return "ERROR";
  }
  return "INFO";
}

fs::path user_home() {
  for (const char* name : {"USERPROFILE", "HOME"}) {
    if (auto v = core::get_env(name)) return core::path_from_utf8(*v);
  }
  return fs::current_path();
}

}  // namespace

fs::path error_log_path() {
  fs::path base;
  if (auto appdata = core::get_env("APPDATA")) {
    base = core::path_from_utf8(*appdata);
  } else {
    base = user_home();
  }
  return base / "Korvel" / "korvel_errors.log";
}

std::string format_record(const core::CivilTime& local, Level level, std::string_view message) {
  std::string line = core::format_date_time(local);
  line += " [";
  line += level_name(level);
  line += "] ";
  line += message;
  return line;
}

ErrorLog::ErrorLog(const fs::path& file, const core::Clock& clock) : path_(file), clock_(clock) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) {
    throw std::runtime_error("cannot create the error log folder " +
                             core::path_to_utf8(file.parent_path()) + ": " + ec.message());
  }
  out_.open(file, std::ios::out | std::ios::app | std::ios::binary);
  if (!out_) throw std::runtime_error("cannot open the error log " + core::path_to_utf8(file));
}

void ErrorLog::write(Level level, std::string_view message) {
  if (level < Level::info) return;
  const std::string record = format_record(clock_.local_now(), level, message);
  core::MutexLock lock(mutex_);
  out_ << record << '\n';
  out_.flush();
}

}  // namespace korvel::logger
