#include "core/rounding.h"

#include <charconv>
#include <cmath>

namespace korvel::core {

double round_half_even(double value, int ndigits) {
  if (!std::isfinite(value)) return value;
  if (ndigits == 0) return std::nearbyint(value);
  if (ndigits < 0) {
    const double scale = std::pow(10.0, -ndigits);
    return std::nearbyint(value / scale) * scale;
  }
  // to_chars with a precision is correctly rounded (ties to even) on the exact binary value.
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, ndigits);
  if (res.ec != std::errc()) return value;
  double out = value;
  std::from_chars(buf, res.ptr, out);
  return out;
}

double round_tenths(double value) { return round_half_even(value, 1); }

std::int64_t round_to_int(double value) { return static_cast<std::int64_t>(std::nearbyint(value)); }

}  // namespace korvel::core
