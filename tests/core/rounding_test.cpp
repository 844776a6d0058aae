#include "core/rounding.h"

#include <gtest/gtest.h>

namespace korvel::core {
namespace {

TEST(RoundHalfEven, DecidesOnTheExactBinaryValue) {
  struct Case {
    double value;
    int digits;
    double expected;
  } cases[] = {
      {0.125, 2, 0.12},  // exact tie: to even
      {0.375, 2, 0.38},  // exact tie: to even
      {2.675, 2, 2.67},  // stored just below the tie
      {0.735, 2, 0.73}, {1.005, 2, 1.0}, {0.745, 2, 0.74},       {2.5, 0, 2.0},
      {3.5, 0, 4.0},    {-2.5, 0, -2.0}, {1234.5678, 1, 1234.6}, {0.95, 2, 0.95},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_half_even(c.value, c.digits), c.expected) << c.value << " @" << c.digits;
  }
}

TEST(RoundTenths, OneDecimalTiesToEven) {
  EXPECT_EQ(round_tenths(2.25), 2.2);  // exact tie: to even
  EXPECT_EQ(round_tenths(2.35), 2.4);  // stored just above the tie
  EXPECT_EQ(round_tenths(9.96), 10.0);
  EXPECT_EQ(round_tenths(3.0), 3.0);
}

TEST(RoundToInt, TiesGoToEven) {
  EXPECT_EQ(round_to_int(0.5), 0);
  EXPECT_EQ(round_to_int(1.5), 2);
  EXPECT_EQ(round_to_int(2.5), 2);
  EXPECT_EQ(round_to_int(2.5000001), 3);
  EXPECT_EQ(round_to_int(-1.5), -2);
}

}  // namespace
}  // namespace korvel::core
