// A tray icon without a notification area, for non-Windows runs: every image, title and
// menu change is a console line; menu choices come from command() (the replay script)
// and SIGINT/SIGTERM choose Quit. run() belongs to the creating thread; the rest is safe
// from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <string>

#include "core/thread_annotations.h"
#include "platform/tray_icon.h"

namespace korvel::platform::replay {

class HeadlessTray : public TrayIcon {
 public:
  using Output = std::function<void(const std::string&)>;
  // `output` receives the console lines (defaults to standard output).
  explicit HeadlessTray(TrayLayout layout, Output output = {});

  void set_image(const TrayImage& image) override;
  void set_title(const std::string& title) override;
  void update_menu() override;
  void notify(const std::string& title, const std::string& message) override;
  void run() override;
  void stop() override;

  // Chooses the visible menu item whose label starts with `word` (case-insensitive ASCII):
  // "pause", "resume", "refresh", "what", "quit". Runs on the tray thread inside run().
  void command(const std::string& word);
  // The same choice made at once on the calling thread (tests).
  void select(const std::string& word) { choose(word); }
  // The labels of the visible items, in order, evaluated now.
  std::vector<std::string> visible_labels() const;
  std::string title() const;
  TrayImage image() const;

 private:
  void say(const std::string& line) const;
  void print_menu_if_changed();
  void choose(const std::string& word);

  const Output output_;
  mutable core::Mutex mutex_;
  TrayLayout layout_ GUARDED_BY(mutex_);
  std::condition_variable cv_;
  std::deque<std::string> commands_ GUARDED_BY(mutex_);
  bool stopped_ GUARDED_BY(mutex_) = false;
  std::string last_menu_ GUARDED_BY(mutex_);
};

}  // namespace korvel::platform::replay
