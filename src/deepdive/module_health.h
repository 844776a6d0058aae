// Which deep-dive modules are stopped after a failure and waiting to start again. Written by
// the module threads, read by the tray menu and the "What is recorded" page; any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/thread_annotations.h"

namespace korvel::deepdive {

struct StoppedModule {
  std::string name;           // e.g. "excel_deep_dive"
  core::WallTime restart_at;  // the reason is in the error log
};

class ModuleHealth {
 public:
  void set_stopped(StoppedModule module);
  void set_running(std::string_view name);
  // In the order the modules stopped.
  std::vector<StoppedModule> stopped() const;
  // Called after every change, on the thread that made it, without the lock held.
  void on_change(std::function<void()> listener);

 private:
  void changed();

  mutable core::Mutex mutex_;
  std::vector<StoppedModule> stopped_ GUARDED_BY(mutex_);
  std::function<void()> listener_ GUARDED_BY(mutex_);
};

// When the module restarts, in local time as HH:MM:SS.
std::string restart_time(const StoppedModule& module, const core::Clock& clock);

// The application a module captures, as the person at the PC knows it ("Excel", "QuickBooks
// and Xero"); the module's own name when it is not one of the eight.
std::string module_application(std::string_view name);

}  // namespace korvel::deepdive
