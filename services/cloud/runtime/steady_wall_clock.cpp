#include "services/cloud/runtime/steady_wall_clock.h"

#include <algorithm>

namespace korvel::cloud::runtime {

double SteadyWallClock::now(const core::Clock& clock) {
  const double wall = clock.now();
  const core::MonotonicTime mono = clock.monotonic_time();
  core::MutexLock lock(mutex_);
  if (!anchored_) {
    anchored_ = true;
    wall0_ = wall;
    mono0_ = mono;
  }
  return std::max(wall, wall0_ + (mono - mono0_));
}

}  // namespace korvel::cloud::runtime
