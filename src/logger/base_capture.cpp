#include "logger/base_capture.h"

#include <cstdio>

#include "core/json_text.h"
#include "core/rounding.h"
#include "core/timestamp.h"
#include "platform/md5.h"
#include "store/db.h"

namespace korvel::logger {
namespace {

std::string clock_text(const core::CivilTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "[%02d:%02d:%02d]", t.hour, t.minute, t.second);
  return buf;
}

}  // namespace

std::string strip_exe(std::string name) {
  for (size_t pos = name.find(".exe"); pos != std::string::npos; pos = name.find(".exe", pos)) {
    name.erase(pos, 4);
  }
  return name;
}

BaseCapture::BaseCapture(core::Clock& clock, platform::FocusSource& focus,
                         platform::ClipboardSource& clipboard, CaptureState& state, Log& log,
                         std::string db_path)
    : clock_(clock),
      focus_(focus),
      clipboard_(clipboard),
      state_(state),
      log_(log),
      db_path_(std::move(db_path)) {}

void BaseCapture::log_event(const std::string& event_type, const std::string& app_name,
                            const std::string& window_title, const std::string& detail,
                            std::optional<core::WallTime> at) {
  if (!state_.is_logging.load()) return;
  try {
    const core::CivilTime when = clock_.to_local(at ? at->epoch_seconds : clock_.now());
    store::insert(db_path_,
                  "INSERT INTO events (timestamp, event_type, app_name, window_title, detail) "
                  "VALUES (?, ?, ?, ?, ?)",
                  {core::format_timestamp(when), event_type, app_name, window_title, detail});
    log_.print(clock_text(when) + " " + event_type + " | " + app_name + " | " + window_title);
  } catch (const std::exception& e) {
    log_.error("Failed to log event: " + event_type, e);
  }
}

std::pair<std::string, std::string> BaseCapture::get_active_window(platform::WindowId id) {
  try {
    auto window = focus_.window(id);
    if (!window || !window->process) return {"unknown", "unknown"};
    return {strip_exe(*window->process), window->title};
  } catch (...) {
    return {"unknown", "unknown"};
  }
}

void BaseCapture::on_click(const platform::MouseEvent& event) {
  try {
    if (!event.pressed) return;
    const core::MonotonicTime now = event.at.monotonic;
    {
      core::MutexLock lock(state_.input_mutex);
      if (state_.last_click_time && !(now - *state_.last_click_time > DEBOUNCE_SECONDS)) return;
      state_.last_click_time = now;
    }
    auto [app, title] = get_active_window(event.at.window);
    log_event("mouse_click", app, title,
              "x=" + std::to_string(event.x) + ",y=" + std::to_string(event.y), event.at.wall);
  } catch (const std::exception& e) {
    log_.error("Error in on_click", e);
  } catch (...) {
    log_.error("Error in on_click");
  }
}

void BaseCapture::on_press(const platform::InputStamp& at) {
  try {
    const core::MonotonicTime now = at.monotonic;
    core::MutexLock lock(state_.input_mutex);
    if (!state_.typing_start) state_.typing_start = now;
    state_.last_key_time = now;
  } catch (const std::exception& e) {
    log_.error("Error in on_press", e);
  }
}

void BaseCapture::poll_focus() {
  auto current = get_active_window();
  if (current != last_window_) {
    if (!current.first.empty() && current.first != "unknown") {
      log_event("app_focus", current.first, current.second);
    }
    last_window_ = std::move(current);
  }
}

void BaseCapture::check_typing() {
  std::optional<double> duration;
  {
    core::MutexLock lock(state_.input_mutex);
    if (!state_.typing_start || !state_.last_key_time) return;
    if (!(clock_.monotonic_time() - *state_.last_key_time > TYPING_GAP)) return;
    duration = core::round_half_even(*state_.last_key_time - *state_.typing_start, 1);
    state_.typing_start.reset();
    state_.last_key_time.reset();
  }
  if (*duration > MIN_BURST_SECONDS) {
    auto [app, title] = get_active_window();
    log_event("keyboard_burst", app, title, "duration=" + core::format_real(*duration) + "s");
  }
}

std::optional<ClipboardReading> BaseCapture::clipboard_signature() {
  try {
    auto session = clipboard_.open();
    if (!session) return std::nullopt;
    auto sequence = clipboard_.sequence_number();
    if (!sequence) return std::nullopt;
    std::string hash;
    if (session->has_unicode_text()) {
      try {
        if (auto text = session->unicode_text()) hash = platform::md5_hex(*text).substr(0, 8);
      } catch (...) {
        hash.clear();
      }
    }
    return ClipboardReading{std::to_string(*sequence) + ":" + hash, *sequence};
  } catch (...) {
    return std::nullopt;
  }
}

void BaseCapture::prime_clipboard() { last_clipboard_ = clipboard_signature(); }

void BaseCapture::poll_clipboard() {
  // Opening the clipboard makes other programs' copy and paste fail now and then, so it is
  // opened only once the change counter has moved; an unmoved counter means an unchanged
  // signature anyway.
  if (last_clipboard_) {
    std::optional<std::uint32_t> sequence;
    try {
      sequence = clipboard_.sequence_number();
    } catch (...) {
    }
    if (sequence && *sequence == last_clipboard_->sequence) return;
  }
  auto reading = clipboard_signature();
  if (!reading) return;
  if (last_clipboard_ && reading->signature == last_clipboard_->signature) {
    last_clipboard_ = reading;
    return;
  }
  auto [app, title] = get_active_window();
  log_event("clipboard_copy", app, title);
  last_clipboard_ = reading;
}

void BaseCapture::watch_focus(core::StopEvent& stop) {
  do {
    try {
      poll_focus();
    } catch (const std::exception& e) {
      log_.error("Error in watch_focus loop", e);
    }
  } while (!clock_.wait(stop, FOCUS_POLL_SECONDS));
}

void BaseCapture::check_typing_bursts(core::StopEvent& stop) {
  while (!clock_.wait(stop, TYPING_CHECK_SECONDS)) {
    try {
      check_typing();
    } catch (const std::exception& e) {
      log_.error("Error in check_typing_bursts loop", e);
    }
  }
}

void BaseCapture::watch_clipboard(core::StopEvent& stop) {
  try {
    prime_clipboard();
  } catch (const std::exception& e) {
    log_.error("Error in watch_clipboard loop", e);
  }
  while (!clock_.wait(stop, CLIPBOARD_POLL_SECONDS)) {
    try {
      poll_clipboard();
    } catch (const std::exception& e) {
      log_.error("Error in watch_clipboard loop", e);
    }
  }
}

}  // namespace korvel::logger
