// Time seam: every timestamp, poll interval and time-out goes through a Clock so that tests
// drive time with FakeClock and replays run a scripted day faster. Safe from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace korvel::core {

// Broken-down calendar time without zone.
struct CivilTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int microsecond = 0;

  friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

class StopEvent;

// A reading of Clock::now(): seconds since the Unix epoch, for what is written (rows, files,
// local dates). Its own type, so that it cannot stand in for a monotonic reading.
struct WallTime {
  double epoch_seconds = 0;
  friend constexpr auto operator<=>(const WallTime&, const WallTime&) = default;
};

// A reading of Clock::monotonic(). Its origin means nothing, so what it gives is durations
// (differences, in seconds) and later or earlier readings; never a timestamp.
class MonotonicTime {
 public:
  constexpr MonotonicTime() = default;
  constexpr explicit MonotonicTime(double seconds) : seconds_(seconds) {}
  // Seconds from `earlier` to `later`.
  friend constexpr double operator-(MonotonicTime later, MonotonicTime earlier) {
    return later.seconds_ - earlier.seconds_;
  }
  friend constexpr MonotonicTime operator+(MonotonicTime t, double seconds) {
    return MonotonicTime(t.seconds_ + seconds);
  }
  friend constexpr MonotonicTime operator-(MonotonicTime t, double seconds) {
    return MonotonicTime(t.seconds_ - seconds);
  }
  friend constexpr auto operator<=>(const MonotonicTime&, const MonotonicTime&) = default;
  // The raw reading, for code that still keeps readings as doubles.
  constexpr double seconds() const { return seconds_; }

 private:
  double seconds_ = 0;
};

#ifndef KORVEL_TEST_SWITCHES_HONOURED
#define KORVEL_TEST_SWITCHES_HONOURED 1  // set by src/core/CMakeLists.txt
#endif

// Whether this build honours the test switches KORVEL_CLOCK_SPEED, KORVEL_CLOCK_START and
// KORVEL_PLATFORM (see src/core/CMakeLists.txt).
inline constexpr bool kTestSwitchesHonoured = KORVEL_TEST_SWITCHES_HONOURED != 0;

// The test switches set in the environment that this build ignores; empty when it honours them.
std::vector<std::string> ignored_test_switches(bool honoured = kTestSwitchesHonoured);

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall time in seconds since the Unix epoch: for timestamps written to rows and files.
  virtual double now() const = 0;
  virtual CivilTime to_local(double epoch_seconds) const = 0;
  virtual void sleep_for(double seconds) = 0;
  // Waits up to `seconds` of clock time for `event`; true when it is set.
  virtual bool wait(StopEvent& event, double seconds) = 0;

  WallTime wall_time() const { return WallTime{now()}; }
  // A reading of a clock that never jumps (a time-service correction moves now() only): for
  // every duration, dwell, gap and time-out.
  MonotonicTime monotonic_time() const { return MonotonicTime(monotonic_seconds()); }
  CivilTime local_now() const { return to_local(now()); }
  CivilTime utc_now() const;

 protected:
  // Kept from callers, so that a monotonic reading is never taken for a timestamp.
  virtual double monotonic_seconds() const = 0;
};

// Set once, seen by every waiter; the shared stop signal of the logger's threads.
class StopEvent {
 public:
  void set();
  bool is_set() const { return set_.load(); }
  // Real-time wait used by SystemClock.
  bool wait_real(double real_seconds);

 private:
  std::atomic<bool> set_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
};

// A step of the wall clock alone, as a time-service correction makes: `after` clock seconds
// from the start, now() jumps by `by` seconds; monotonic() does not move.
struct WallStep {
  double after = 0;
  double by = 0;
};

// The machine's clock, optionally sped up, shifted to a start time and stepped (replays,
// demos, tests of clock corrections).
class SystemClock : public Clock {
 public:
  // speed > 0; start_epoch < 0 means "start now".
  explicit SystemClock(double speed = 1.0, double start_epoch = -1.0,
                       std::vector<WallStep> steps = {});
  // Reads KORVEL_CLOCK_SPEED, KORVEL_CLOCK_START and KORVEL_CLOCK_STEPS ("AFTER:BY,..." in
  // seconds, e.g. "20:-3600,40:86400"); throws std::invalid_argument on bad values. A build
  // without test switches (`honour` false) runs at real time from now whatever they say.
  static SystemClock from_environment(bool honour = kTestSwitchesHonoured);

  double now() const override;
  CivilTime to_local(double epoch_seconds) const override;
  void sleep_for(double seconds) override;
  bool wait(StopEvent& event, double seconds) override;
  double speed() const { return speed_; }

 protected:
  double monotonic_seconds() const override;

 private:
  double speed_;
  double real_origin_;
  double clock_origin_;
  std::vector<WallStep> steps_;
};

// Test clock: time moves only when told (advance/set) or when code sleeps or waits on it.
// advance() and sleeps move both readings; set() moves the wall time alone, as a time-service
// correction does. Local time is UTC shifted by a fixed offset.
class FakeClock : public Clock {
 public:
  explicit FakeClock(double start_epoch = 0.0, int utc_offset_seconds = 0);
  double now() const override;
  CivilTime to_local(double epoch_seconds) const override;
  void sleep_for(double seconds) override;
  bool wait(StopEvent& event, double seconds) override;

  void advance(double seconds);
  void set(double epoch_seconds);
  // Convenience for tests: sets the clock to a local time.
  void set_local(const CivilTime& local);
  // Called after every sleep/wait with the requested duration (for tests that count waits).
  void on_sleep(std::function<void(double)> hook);

 protected:
  double monotonic_seconds() const override;

 private:
  mutable std::mutex mutex_;
  double now_;
  double monotonic_ = 0.0;
  int offset_;
  std::function<void(double)> sleep_hook_;
};

// Calendar arithmetic on naive times (no zone), as local timestamps are compared.
std::int64_t days_from_civil(int year, int month, int day);
CivilTime civil_from_seconds(double seconds_since_epoch);
// Seconds since 1970-01-01T00:00:00 of a naive time, microseconds included.
double naive_seconds(const CivilTime& t);
CivilTime utc_from_epoch(double epoch_seconds);

// The process-wide clock every command uses: SystemClock::from_environment(), made once.
Clock& process_clock();

}  // namespace korvel::core
