// A dialog without a window, for non-Windows runs: its texts are console lines and its
// buttons are pressed by the replay script. run() belongs to the creating thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>

#include "core/thread_annotations.h"
#include "platform/dialog.h"

namespace korvel::platform::replay {

class ReplayDesktop;

class ReplayDialog : public DialogWindow {
 public:
  ReplayDialog(DialogLayout layout, ReplayDesktop* desktop);
  void show(const DialogContent& content) override;
  void post(std::function<void()> call) override;
  void close() override;
  void run() override;

  // "primary", "secondary" or "close"; any thread.
  void press(const std::string& button);
  DialogContent content() const;

 private:
  void print(const DialogContent& content) const;

  const DialogLayout layout_;  // its content as first shown; show() changes content_
  ReplayDesktop* desktop_;
  mutable core::Mutex mutex_;
  DialogContent content_ GUARDED_BY(mutex_);
  std::condition_variable cv_;
  std::deque<std::function<void()>> calls_ GUARDED_BY(mutex_);
  bool closed_ GUARDED_BY(mutex_) = false;
};

}  // namespace korvel::platform::replay
