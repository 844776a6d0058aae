// The tray logger's refresh prompt: a poll of the auth state once a minute that turns the
// tray icon to its refresh-needed state with a one-time notification while a refresh is
// needed, and back once it is not. run() belongs to the thread "reauth-poll"; the surfaced
// flag is read and written only there.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "core/clock.h"
#include "refresh/reauth.h"

namespace korvel::refresh {

inline constexpr double PROMPT_POLL_SECONDS = 60;
inline constexpr const char* NOTIFY_TITLE = "Korvel — quick refresh needed";
inline constexpr const char* NOTIFY_MESSAGE =
    "Right-click the Korvel icon and choose Refresh session.";

// What the prompt changes on the tray icon. Called from the poll thread; each may throw.
class PromptTray {
 public:
  virtual ~PromptTray() = default;
  virtual bool exists() = 0;
  // Refresh-needed image, the title "Korvel — refresh needed", menu rebuilt.
  virtual void show_refresh_needed() = 0;
  // Active or paused image and title by `logging`, menu rebuilt.
  virtual void show_normal(bool logging) = 0;
  virtual void notify(const std::string& title, const std::string& message) = 0;
};

class TrayPrompt {
 public:
  TrayPrompt(PromptTray& tray, core::Clock& clock, std::function<bool()> needs_prompt,
             std::function<bool()> is_logging, LogSink log);

  // One round after the wait: surfaces or reverts as the state says. Never throws.
  void poll_once();
  // Waits a minute, polls, and again, until `stop` is set.
  void run(core::StopEvent& stop);
  bool surfaced() const { return surfaced_.load(); }

 private:
  void log(LogLevel level, const std::string& line) const;

  PromptTray& tray_;
  core::Clock& clock_;
  std::function<bool()> needs_prompt_;
  std::function<bool()> is_logging_;
  LogSink log_;
  std::atomic<bool> surfaced_{false};
};

}  // namespace korvel::refresh
