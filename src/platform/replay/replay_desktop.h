// The scripted desktop: plays a parsed script against the program's clock. State lines
// change what the sources report; input lines (clicks, keys, tray and dialog commands) are
// held until the program calls ready() and are then delivered in order on the player
// thread. Every part is safe to use from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/thread_annotations.h"
#include "platform/desktop.h"
#include "platform/replay/desktop_state.h"
#include "platform/replay/script.h"

namespace korvel::platform::replay {

class HeadlessTray;
class ReplayDialog;

class ReplayDesktop : public Desktop {
 public:
  // Lines with t <= 0 that change state take effect at once. t = 0 is the clock's
  // monotonic reading at construction: a wall-clock correction during the run neither holds
  // the script back nor rushes it.
  ReplayDesktop(std::vector<ScriptLine> script, core::Clock& clock);
  ~ReplayDesktop() override;

  core::Clock& clock() override { return clock_; }
  FocusSource& focus() override;
  ClipboardSource& clipboard() override;
  InputHooks& hooks() override;
  ComAutomation& com() override;
  DialogToolkit& dialogs() override;
  std::unique_ptr<TrayIcon> create_tray(const TrayLayout& layout) override;
  // Prints the page's path: a replay has no browser.
  void open_page(const std::filesystem::path& page) override;
  void ready() override;
  std::string kind() const override { return "replay"; }

  // Blocks until every line has been played (tests).
  void wait_until_played();

  // Used by the parts below.
  void register_tray(HeadlessTray* tray);
  void unregister_tray(HeadlessTray* tray);
  void register_dialog(ReplayDialog* dialog);
  void unregister_dialog(ReplayDialog* dialog);

 private:
  void deliver_input(const ScriptLine& line);
  void play();

  class Dialogs;

  core::Clock& clock_;
  core::MonotonicTime origin_;
  std::vector<ScriptLine> script_;
  size_t next_ = 0;

  DesktopState state_;
  mutable core::Mutex mutex_;
  std::condition_variable cv_;
  bool ready_ GUARDED_BY(mutex_) = false;
  bool played_ GUARDED_BY(mutex_) = false;
  HeadlessTray* tray_ GUARDED_BY(mutex_) = nullptr;
  std::deque<std::string> pending_tray_ GUARDED_BY(mutex_);
  std::vector<ReplayDialog*> dialogs_open_ GUARDED_BY(mutex_);
  std::deque<std::string> pending_dialog_ GUARDED_BY(mutex_);

  std::unique_ptr<Dialogs> dialogs_;

  core::StopEvent stop_;
  std::thread player_;
};

}  // namespace korvel::platform::replay
