#include "refresh/reauth.h"

#include <fstream>
#include <iostream>
#include <system_error>

#include "core/env.h"
#include "core/text_file.h"
#include "core/thread_annotations.h"
#include "core/timestamp.h"
#include "core/utf8.h"

namespace korvel::refresh {
namespace {

namespace fs = std::filesystem;

// The process's sink, replaced from any thread.
struct SinkSlot {
  core::Mutex mutex;
  LogSink sink GUARDED_BY(mutex) = [](LogLevel level, const std::string& line) {
    if (level >= LogLevel::warning) std::cerr << line << std::endl;
  };
};

SinkSlot& process_sink() {
  static SinkSlot slot;
  return slot;
}

LogSink current_sink() {
  SinkSlot& slot = process_sink();
  core::MutexLock lock(slot.mutex);
  return slot.sink;
}

// Writers in one process share the temporary name; one at a time keeps it whole.
core::Mutex write_mutex;

void write_file_locked(const fs::path& path, const std::string& text, const fs::path& tmp)
    REQUIRES(write_mutex) {
  fs::create_directories(path.parent_path());
  core::write_file_atomic(path, text, tmp);
}

bool needs_reauth(const core::Json& state) {
  auto it = state.find("needs_reauth");
  return it != state.end() && it->is_boolean() && it->get<bool>();
}

bool valid_utf8(std::string_view bytes) {
  return core::encode_utf8(core::decode_utf8(bytes)) == bytes;
}

bool digits(std::string_view s, size_t pos, size_t count, int& out) {
  out = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

void set_log_sink(LogSink sink) {
  SinkSlot& slot = process_sink();
  core::MutexLock lock(slot.mutex);
  slot.sink = std::move(sink);
}

fs::path auth_state_dir() {
  if (auto appdata = core::get_env("APPDATA")) return core::path_from_utf8(*appdata) / "Korvel";
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return cwd / "Korvel";
}

fs::path auth_state_path() { return auth_state_dir() / "auth_state.json"; }

std::optional<double> parse_utc_z(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SSZ
  if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' ||
      s[16] != ':' || s[19] != 'Z') {
    return std::nullopt;
  }
  core::CivilTime t;
  if (!digits(s, 0, 4, t.year) || !digits(s, 5, 2, t.month) || !digits(s, 8, 2, t.day) ||
      !digits(s, 11, 2, t.hour) || !digits(s, 14, 2, t.minute) || !digits(s, 17, 2, t.second)) {
    return std::nullopt;
  }
  if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 || t.hour > 23 || t.minute > 59 ||
      t.second > 59) {
    return std::nullopt;
  }
  // A day that does not exist in its month comes back as another date.
  const double seconds = core::naive_seconds(t);
  const core::CivilTime back = core::utc_from_epoch(seconds);
  if (back.year != t.year || back.month != t.month || back.day != t.day) return std::nullopt;
  return seconds;
}

AuthStateFile::AuthStateFile(fs::path path, const core::Clock& clock, LogSink log)
    : path_(std::move(path)), clock_(clock), log_(std::move(log)) {}

void AuthStateFile::log(LogLevel level, const std::string& line) const {
  if (!log_) return;
  try {
    log_(level, line);
  } catch (...) {
  }
}

core::Json AuthStateFile::read_state() {
  core::Json empty = core::Json::object();
  std::error_code ec;
  if (!fs::exists(path_, ec)) return empty;
  const auto bytes = core::read_file(path_);
  std::string error;
  if (!bytes || fs::is_directory(path_, ec)) {
    error = "cannot read " + core::path_to_utf8(path_);
  } else if (!valid_utf8(*bytes)) {
    error = "not valid UTF-8";
  } else if (auto parsed = core::parse_json(*bytes); !parsed) {
    error = "not valid JSON";
  } else if (!parsed->is_object()) {
    error = "not a JSON object";
  } else {
    return std::move(*parsed);
  }
  log(LogLevel::warning, "reauth: could not read auth_state.json: " + error);
  return empty;
}

bool AuthStateFile::write_state(const core::Json& state) {
  fs::path tmp = path_;
  tmp.replace_extension(".json.tmp");
  try {
    core::MutexLock lock(write_mutex);
    write_file_locked(path_, core::dumps_indented(state, 2), tmp);
    return true;
  } catch (const std::exception& e) {
    log(LogLevel::warning, std::string("reauth: could not write auth_state.json: ") + e.what());
    return false;
  }
}

void AuthStateFile::record_auth_failure(const std::string& client_key,
                                        const std::string& machine_id) {
  try {
    core::Json state = read_state();
    const std::string now = core::utc_z_timestamp(clock_);
    if (!needs_reauth(state)) {
      state = core::Json::object();
      state["needs_reauth"] = true;
      state["first_seen_at"] = now;
      state["last_seen_at"] = now;
      state["client_key"] = client_key;
      state["machine_id"] = machine_id;
      state["snooze_until"] = nullptr;
    } else {
      state["last_seen_at"] = now;
      state["client_key"] = client_key;
      state["machine_id"] = machine_id;
    }
    if (write_state(state)) {
      log(LogLevel::info, "reauth: auth failure recorded for machine_id=" + machine_id);
    }
  } catch (const std::exception& e) {
    log(LogLevel::warning, std::string("reauth: could not write auth_state.json: ") + e.what());
  }
}

void AuthStateFile::clear_auth_state() {
  std::error_code ec;
  if (!fs::exists(path_, ec)) return;
  if (fs::remove(path_, ec) && !ec) {
    log(LogLevel::info, "reauth: auth state cleared after successful sync");
  } else if (ec) {
    log(LogLevel::warning, "reauth: could not unlink auth_state.json: " + ec.message());
  }
}

void AuthStateFile::snooze() {
  try {
    core::Json state = read_state();
    if (!needs_reauth(state)) return;
    const std::string until =
        core::format_utc_z(core::utc_from_epoch(clock_.now() + SNOOZE_HOURS * 3600.0));
    state["snooze_until"] = until;
    if (write_state(state)) log(LogLevel::info, "reauth: snoozed until " + until);
  } catch (const std::exception& e) {
    log(LogLevel::warning, std::string("reauth: could not write auth_state.json: ") + e.what());
  }
}

core::Json AuthStateFile::check_state() {
  try {
    return read_state();
  } catch (...) {
    return core::Json::object();
  }
}

bool AuthStateFile::needs_reauth_prompt() {
  try {
    const core::Json state = read_state();
    if (!needs_reauth(state)) return false;
    auto it = state.find("snooze_until");
    if (it != state.end() && it->is_string()) {
      if (auto until = parse_utc_z(it->get_ref<const std::string&>())) {
        if (clock_.now() < *until) return false;
      }
    }
    return true;
  } catch (...) {
    return false;
  }
}

namespace {

// Runs `op` on this process's file; a failure to set it up (a bad clock setting) is logged.
template <typename Result, typename Op>
Result with_process_file(Result fallback, Op op) {
  try {
    AuthStateFile file(auth_state_path(), core::process_clock(), current_sink());
    return op(file);
  } catch (const std::exception& e) {
    if (LogSink sink = current_sink()) sink(LogLevel::warning, std::string("reauth: ") + e.what());
    return fallback;
  }
}

}  // namespace

void record_auth_failure(const std::string& client_key, const std::string& machine_id) {
  with_process_file(0, [&](AuthStateFile& f) {
    f.record_auth_failure(client_key, machine_id);
    return 0;
  });
}
void clear_auth_state() {
  with_process_file(0, [](AuthStateFile& f) {
    f.clear_auth_state();
    return 0;
  });
}
void snooze() {
  with_process_file(0, [](AuthStateFile& f) {
    f.snooze();
    return 0;
  });
}
core::Json check_state() {
  return with_process_file(core::Json::object(), [](AuthStateFile& f) { return f.check_state(); });
}
bool needs_reauth_prompt() {
  return with_process_file(false, [](AuthStateFile& f) { return f.needs_reauth_prompt(); });
}

}  // namespace korvel::refresh
