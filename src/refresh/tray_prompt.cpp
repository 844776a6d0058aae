#include "refresh/tray_prompt.h"

namespace korvel::refresh {

TrayPrompt::TrayPrompt(PromptTray& tray, core::Clock& clock, std::function<bool()> needs_prompt,
                       std::function<bool()> is_logging, LogSink log)
    : tray_(tray),
      clock_(clock),
      needs_prompt_(std::move(needs_prompt)),
      is_logging_(std::move(is_logging)),
      log_(std::move(log)) {}

void TrayPrompt::log(LogLevel level, const std::string& line) const {
  if (!log_) return;
  try {
    log_(level, line);
  } catch (...) {
  }
}

void TrayPrompt::poll_once() {
  try {
    if (!tray_.exists()) return;
    const bool needed = needs_prompt_();
    if (needed && !surfaced_) {
      try {
        tray_.show_refresh_needed();
      } catch (const std::exception& e) {
        log(LogLevel::error, std::string("reauth: failed to update tray icon: ") + e.what());
      }
      try {
        tray_.notify(NOTIFY_TITLE, NOTIFY_MESSAGE);
      } catch (const std::exception& e) {
        log(LogLevel::error, std::string("reauth: tray notify failed: ") + e.what());
      }
      surfaced_ = true;
      log(LogLevel::info, "reauth: needs_reauth state surfaced to user");
    } else if (!needed && surfaced_) {
      try {
        tray_.show_normal(is_logging_());
      } catch (const std::exception& e) {
        log(LogLevel::error, std::string("reauth: failed to revert tray icon: ") + e.what());
      }
      surfaced_ = false;
      log(LogLevel::info, "reauth: state cleared, tray icon reverted");
    }
  } catch (const std::exception& e) {
    log(LogLevel::error, std::string("reauth: poll loop error: ") + e.what());
  } catch (...) {
    log(LogLevel::error, "reauth: poll loop error: unknown failure");
  }
}

void TrayPrompt::run(core::StopEvent& stop) {
  while (!clock_.wait(stop, PROMPT_POLL_SECONDS)) poll_once();
}

}  // namespace korvel::refresh
