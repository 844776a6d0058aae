// Base capture into the `events` table: foreground changes, debounced clicks, typing
// bursts (timing only) and clipboard changes (a signature only). The round functions are
// the bodies of the three poller threads and the two hook callbacks; each poller's state
// belongs to its own thread, the shared times live in CaptureState.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/clock.h"
#include "logger/capture_state.h"
#include "logger/log.h"
#include "platform/clipboard_source.h"
#include "platform/focus_source.h"
#include "platform/input_hooks.h"

namespace korvel::logger {

// The executable name with every ".exe" (lower case only) removed: chrome.exe -> chrome,
// EXCEL.EXE stays.
std::string strip_exe(std::string name);

struct ClipboardReading {
  std::string signature;  // "<sequence>:<first 8 hex digits of MD5>" or "<sequence>:"
  std::uint32_t sequence = 0;
};

class BaseCapture {
 public:
  BaseCapture(core::Clock& clock, platform::FocusSource& focus,
              platform::ClipboardSource& clipboard, CaptureState& state, Log& log,
              std::string db_path);

  // Writes one `events` row unless paused, stamped with the wall time `at` (now when
  // absent); failures are logged and the row is lost.
  void log_event(const std::string& event_type, const std::string& app_name,
                 const std::string& window_title, const std::string& detail = "",
                 std::optional<core::WallTime> at = std::nullopt);
  // (process name, title) of `window` (of the window in front for 0); ("unknown", "unknown")
  // on any failure.
  std::pair<std::string, std::string> get_active_window(platform::WindowId window = 0);

  // Hook callbacks.
  void on_click(const platform::MouseEvent& event);
  void on_press(const platform::InputStamp& at);

  // One round of each poller.
  void poll_focus();
  void check_typing();
  // The clipboard's signature; nullopt while it cannot be opened.
  std::optional<ClipboardReading> clipboard_signature();
  void prime_clipboard();
  void poll_clipboard();

  // The poller loops, until `stop` is set (the logger never sets it; its pollers end with
  // the process).
  void watch_focus(core::StopEvent& stop);
  void check_typing_bursts(core::StopEvent& stop);
  void watch_clipboard(core::StopEvent& stop);

 private:
  core::Clock& clock_;
  platform::FocusSource& focus_;
  platform::ClipboardSource& clipboard_;
  CaptureState& state_;
  Log& log_;
  std::string db_path_;

  std::pair<std::string, std::string> last_window_;
  std::optional<ClipboardReading> last_clipboard_;
};

}  // namespace korvel::logger
