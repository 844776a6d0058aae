// Rounding to nearest with ties to even, decided on the exact binary value of the double
// (so 2.675, stored as 2.67499..., rounds to 2.67 and 0.125 to 0.12).
#pragma once

#include <cstdint>

namespace korvel::core {

double round_half_even(double value, int ndigits);
// One decimal, as the activity rows carry seconds, durations and rates.
double round_tenths(double value);
std::int64_t round_to_int(double value);

}  // namespace korvel::core
