#include "patterns/finding.h"

#include <algorithm>
#include <cstdio>

#include "core/rounding.h"

namespace korvel::patterns {

std::string hour_label(int hour) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:00\u2013%02d:00", hour, hour + 1);
  return buf;
}

std::string real_text(double value) { return core::format_real(value); }

double round1(double value) { return core::round_half_even(value, 1); }

double capped_confidence(double raw, double cap) {
  return core::round_half_even(std::min(cap, raw), 2);
}

}  // namespace korvel::patterns
