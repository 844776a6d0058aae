// A dialog without a window, for non-Windows runs: its texts are console lines and its
// buttons are pressed by the replay script. run() belongs to the creating thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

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

  DialogLayout layout_;
  ReplayDesktop* desktop_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> calls_;
  bool closed_ = false;
};

}  // namespace korvel::platform::replay
