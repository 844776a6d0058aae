// The tray icon of the logger: its three states, titles and menu, and the pause, resume and
// quit actions. Created and run on the main thread; set_state, set_title, update_menu and
// notify may be called from any thread once icon() is non-null.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/clock.h"
#include "deepdive/module_health.h"
#include "deepdive/threads.h"
#include "logger/capture_state.h"
#include "logger/log.h"
#include "logger/tray_images.h"
#include "platform/desktop.h"

namespace korvel::logger {

inline constexpr const char* TITLE_ACTIVE = "Korvel — logging active";
inline constexpr const char* TITLE_PAUSED = "Korvel — logging paused";
inline constexpr const char* TITLE_RESUMED = "Korvel — logging resumed";
inline constexpr const char* TITLE_REFRESH = "Korvel — refresh needed";
inline constexpr const char* LABEL_WHAT_IS_RECORDED = "What is recorded…";

// The menu's second item, filled by the session-refresh prompt: shown only while `visible`
// answers true; without it the item never shows.
struct RefreshMenuItem {
  std::function<bool()> visible;
  std::function<void()> action;
};

class Tray {
 public:
  Tray(platform::Desktop& desktop, CaptureState& state, Log& log,
       deepdive::DeepDiveThreads& threads, core::StopEvent& deep_dive_stop,
       std::filesystem::path images_dir, RefreshMenuItem refresh = {},
       std::function<void()> what_is_recorded = {},
       std::shared_ptr<const deepdive::ModuleHealth> module_health = nullptr);
  ~Tray();

  // Creates the icon (active image, "Korvel — logging active") on the calling thread.
  void create();
  // create() when not done yet, then serves the icon on this thread until Quit.
  void run();

  // Menu actions.
  void toggle_logging();
  void quit();
  std::string first_label() const;
  // The menu line of a module stopped after a failure: "Excel capture stopped — restarts at
  // 10:42:10".
  std::string stopped_label(const deepdive::StoppedModule& module) const;

  // For other threads once the icon exists.
  platform::TrayIcon* icon() const { return icon_.load(); }
  void set_state(IconState state);
  void set_title(const std::string& title);
  void update_menu();
  void notify(const std::string& title, const std::string& message);

  platform::TrayLayout layout();

 private:
  platform::Desktop& desktop_;
  CaptureState& state_;
  Log& log_;
  deepdive::DeepDiveThreads& threads_;
  core::StopEvent& deep_dive_stop_;
  std::filesystem::path images_dir_;
  RefreshMenuItem refresh_;
  // The item before Quit; shown only when set.
  std::function<void()> what_is_recorded_;
  // One greyed item per module stopped after a failure; none without it.
  std::shared_ptr<const deepdive::ModuleHealth> module_health_;
  std::unique_ptr<platform::TrayIcon> owned_;
  std::atomic<platform::TrayIcon*> icon_{nullptr};
};

}  // namespace korvel::logger
