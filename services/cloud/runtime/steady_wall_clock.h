// Wall time that never runs backwards inside this process: the wall clock, or the wall time
// of the first reading plus the monotonic time since, whichever is later. Any thread.
#pragma once

#include "core/clock.h"
#include "core/thread_annotations.h"

namespace korvel::cloud::runtime {

class SteadyWallClock {
 public:
  double now(const core::Clock& clock);

 private:
  core::Mutex mutex_;
  bool anchored_ GUARDED_BY(mutex_) = false;
  double wall0_ GUARDED_BY(mutex_) = 0.0;
  core::MonotonicTime mono0_ GUARDED_BY(mutex_);
};

}  // namespace korvel::cloud::runtime
