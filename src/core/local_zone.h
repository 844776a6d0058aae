// The operating system's local time zone, for SystemClock. One implementation per platform.
#pragma once

#include "core/clock.h"

namespace korvel::core {

CivilTime local_from_epoch(double epoch_seconds);
// The epoch time of a local wall-clock time (the zone's rules decide DST).
double epoch_from_local(const CivilTime& local);

}  // namespace korvel::core
