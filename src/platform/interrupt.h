// Turns Ctrl+C (SIGINT, and Ctrl+Break on Windows) and SIGTERM into a call on an ordinary
// thread, for console commands, korvel-cloud and the headless tray. One watcher at a time per
// process; construct and destroy it on one thread.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace korvel::platform {

class InterruptWatcher {
 public:
  // `on_interrupt` runs once, on the watcher's own thread, after the first signal.
  explicit InterruptWatcher(std::function<void()> on_interrupt);
  ~InterruptWatcher();
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

  // As if the signal had arrived (tests).
  static void simulate();

 private:
  std::function<void()> on_interrupt_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace korvel::platform
