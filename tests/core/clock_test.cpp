#include "core/clock.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "core/env.h"
#include "core/timestamp.h"

namespace korvel::core {
namespace {

// A wall reading never stands in for a monotonic one: neither converts, and only two
// monotonic readings give a duration.
template <class A, class B>
concept Subtractable = requires(A a, B b) {
  a - b;
};
static_assert(Subtractable<MonotonicTime, MonotonicTime>);
static_assert(!Subtractable<MonotonicTime, WallTime>);
static_assert(!Subtractable<WallTime, MonotonicTime>);
static_assert(!std::is_convertible_v<double, MonotonicTime>);
static_assert(!std::is_convertible_v<MonotonicTime, double>);
static_assert(!std::is_convertible_v<WallTime, MonotonicTime>);
// And a clock hands its monotonic reading out only as that type.
template <class C>
concept GivesRawMonotonicSeconds = requires(const C& c) {
  c.monotonic_seconds();
};
static_assert(!GivesRawMonotonicSeconds<Clock>);
static_assert(!GivesRawMonotonicSeconds<FakeClock>);
static_assert(!GivesRawMonotonicSeconds<SystemClock>);

TEST(ClockReadings, DurationsComeFromMonotonicReadingsAcrossAWallCorrection) {
  FakeClock clock(1000.0);
  const MonotonicTime start = clock.monotonic_time();
  clock.set(400.0);
  clock.advance(2.5);
  EXPECT_EQ(clock.monotonic_time() - start, 2.5);
  EXPECT_EQ(clock.wall_time().epoch_seconds, 402.5);
  EXPECT_EQ((start + 2.5) - start, 2.5);
  EXPECT_LT(start - 1.0, start);
}

TEST(CivilCalendar, RoundTripsAcrossLeapYearsAndEpochEdges) {
  for (const CivilTime t :
       {CivilTime{1970, 1, 1, 0, 0, 0, 0}, CivilTime{2024, 2, 29, 23, 59, 59, 999999},
        CivilTime{2000, 3, 1, 12, 0, 0, 1}, CivilTime{1969, 12, 31, 23, 0, 0, 0}}) {
    EXPECT_EQ(civil_from_seconds(naive_seconds(t)), t) << format_timestamp(t);
  }
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(2025, 3, 3) - days_from_civil(2025, 2, 28), 3);
}

TEST(FakeClock, MovesOnlyWhenToldOrWhenCodeWaits) {
  FakeClock clock(1000.0, 3600);
  EXPECT_EQ(clock.now(), 1000.0);
  clock.advance(0.5);
  clock.sleep_for(2.0);
  EXPECT_EQ(clock.now(), 1002.5);
  EXPECT_EQ(clock.local_now().hour, 1);  // one hour east of UTC
  EXPECT_EQ(clock.utc_now().hour, 0);

  clock.set_local({2025, 3, 3, 9, 0, 0, 0});
  EXPECT_EQ(local_timestamp(clock), "2025-03-03T09:00:00");
  EXPECT_EQ(utc_timestamp(clock), "2025-03-03T08:00:00+00:00");
}

TEST(FakeClock, WaitReturnsAtOnceWhenStopped) {
  FakeClock clock(0.0);
  StopEvent stop;
  std::vector<double> waits;
  clock.on_sleep([&](double s) { waits.push_back(s); });
  EXPECT_FALSE(clock.wait(stop, 2.0));
  EXPECT_EQ(clock.now(), 2.0);
  stop.set();
  EXPECT_TRUE(clock.wait(stop, 2.0));
  EXPECT_EQ(clock.now(), 2.0);
  EXPECT_EQ(waits, std::vector<double>{2.0});
}

TEST(FakeClock, WallCorrectionsLeaveTheMonotonicReadingAlone) {
  FakeClock clock(1000.0);
  const core::MonotonicTime m0 = clock.monotonic_time();
  clock.advance(2.5);
  clock.sleep_for(0.5);
  EXPECT_EQ(clock.monotonic_time() - m0, 3.0);
  clock.set(1000.0 - 3600.0);  // the time service steps the wall clock back an hour
  EXPECT_EQ(clock.monotonic_time() - m0, 3.0);
  clock.set(1000.0 + 86400.0);  // or forward a day
  clock.advance(1.0);
  EXPECT_EQ(clock.monotonic_time() - m0, 4.0);
}

TEST(SystemClock, ABuildWithoutTestSwitchesIgnoresThem) {
  set_env("KORVEL_CLOCK_SPEED", "1000");
  set_env("KORVEL_CLOCK_START", "2001-02-03T04:05:06");
  set_env("KORVEL_PLATFORM", std::nullopt);
  const SystemClock packaged = SystemClock::from_environment(false);
  EXPECT_EQ(packaged.speed(), 1.0);
  EXPECT_GT(packaged.now(), 1.7e9);  // now, not 2001
  EXPECT_EQ(ignored_test_switches(false),
            (std::vector<std::string>{"KORVEL_CLOCK_SPEED", "KORVEL_CLOCK_START"}));
  EXPECT_TRUE(ignored_test_switches(true).empty());
  EXPECT_EQ(SystemClock::from_environment(true).speed(), 1000.0);
  set_env("KORVEL_CLOCK_SPEED", std::nullopt);
  set_env("KORVEL_CLOCK_START", std::nullopt);
  EXPECT_TRUE(ignored_test_switches(false).empty());
}

TEST(SystemClock, SpeedScalesTimeAndStartShiftsIt) {
  SystemClock clock(1000.0, 86400.0);
  const double t0 = clock.now();
  EXPECT_NEAR(t0, 86400.0, 5.0);
  StopEvent stop;
  clock.wait(stop, 1.0);  // one clock second at 1000x is a millisecond of real time
  EXPECT_GE(clock.now() - t0, 1.0);
  const core::MonotonicTime m0 = clock.monotonic_time();
  clock.sleep_for(1.0);
  EXPECT_GE(clock.monotonic_time() - m0, 1.0);  // sped up like the wall reading
  stop.set();
  EXPECT_TRUE(clock.wait(stop, 1e6));  // a set event never blocks
}

// Steps move the wall reading alone, from the moment they are due (a step due exactly now
// has happened); the monotonic reading goes on undisturbed.
TEST(SystemClock, WallStepsMoveNowAloneOnceDue) {
  SystemClock clock(1000.0, 86400.0, {{0.0, -3600.0}, {5.0, 86400.0}});
  const core::MonotonicTime m0 = clock.monotonic_time();
  EXPECT_NEAR(clock.now(), 86400.0 - 3600.0, 5.0);
  StopEvent stop;
  clock.wait(stop, 10.0);
  EXPECT_NEAR(clock.now(), 86400.0 - 3600.0 + 86400.0 + 10.0, 5.0);
  EXPECT_NEAR(clock.monotonic_time() - m0, 10.0, 5.0);
}

TEST(SystemClock, StepsComeFromTheEnvironmentAndBadOnesAreRefused) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {{"0:-3600", true},    {"20:-3600,40:86400", true},
               {"1.5:2.5", true},    {"", true},
               {"20", false},        {"20:", false},
               {":5", false},        {"-1:5", false},
               {"20:-3600,", false}, {"x:1", false},
               {"1:1x", false}};
  for (const Case& c : cases) {
    set_env("KORVEL_CLOCK_STEPS", std::string(c.text));
    if (c.valid) {
      EXPECT_NO_THROW(SystemClock::from_environment(true)) << c.text;
    } else {
      EXPECT_THROW(SystemClock::from_environment(true), std::invalid_argument) << c.text;
    }
  }
  set_env("KORVEL_CLOCK_STEPS", "5:5");
  EXPECT_EQ(ignored_test_switches(false), std::vector<std::string>{"KORVEL_CLOCK_STEPS"});
  set_env("KORVEL_CLOCK_STEPS", std::nullopt);
}

}  // namespace
}  // namespace korvel::core
