#include "core/clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/env.h"
#include "core/local_zone.h"
#include "core/timestamp.h"

namespace korvel::core {
namespace {

double real_now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

double real_monotonic() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

CivilTime Clock::utc_now() const { return utc_from_epoch(now()); }

void StopEvent::set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  cv_.notify_all();
}

bool StopEvent::wait_real(double real_seconds) {
  std::unique_lock lock(mutex_);
  if (real_seconds <= 0) return set_.load();
  cv_.wait_for(lock, std::chrono::duration<double>(real_seconds), [this] { return set_.load(); });
  return set_.load();
}

SystemClock::SystemClock(double speed, double start_epoch, std::vector<WallStep> steps)
    : speed_(speed > 0 ? speed : 1.0),
      real_origin_(real_now()),
      clock_origin_(start_epoch < 0 ? real_origin_ : start_epoch),
      steps_(std::move(steps)) {}

std::vector<std::string> ignored_test_switches(bool honoured) {
  std::vector<std::string> out;
  if (honoured) return out;
  for (const char* name :
       {"KORVEL_CLOCK_SPEED", "KORVEL_CLOCK_START", "KORVEL_CLOCK_STEPS", "KORVEL_PLATFORM"}) {
    if (get_env(name)) out.emplace_back(name);
  }
  return out;
}

SystemClock SystemClock::from_environment(bool honour) {
  double speed = 1.0;
  double start = -1.0;
  if (!honour) return SystemClock(speed, start);
  if (const char* s = std::getenv("KORVEL_CLOCK_SPEED"); s && *s) {
    char* end = nullptr;
    speed = std::strtod(s, &end);
    if (end == s || *end != '\0' || !(speed > 0) || !std::isfinite(speed)) {
      throw std::invalid_argument(std::string("KORVEL_CLOCK_SPEED must be a positive number: ") +
                                  s);
    }
  }
  if (const char* s = std::getenv("KORVEL_CLOCK_START"); s && *s) {
    auto parsed = parse_timestamp(s);
    if (!parsed) {
      throw std::invalid_argument(std::string("KORVEL_CLOCK_START must be a local ISO time: ") + s);
    }
    start = parsed->utc_offset_seconds ? naive_seconds(parsed->time) - *parsed->utc_offset_seconds
                                       : epoch_from_local(parsed->time);
  }
  std::vector<WallStep> steps;
  if (const char* s = std::getenv("KORVEL_CLOCK_STEPS"); s && *s) {
    const std::string text = s;
    size_t at = 0;
    while (at <= text.size()) {
      const size_t comma = std::min(text.find(',', at), text.size());
      const std::string item = text.substr(at, comma - at);
      const size_t colon = item.find(':');
      char* end_after = nullptr;
      char* end_by = nullptr;
      WallStep step;
      if (colon != std::string::npos) {
        step.after = std::strtod(item.c_str(), &end_after);
        step.by = std::strtod(item.c_str() + colon + 1, &end_by);
      }
      if (colon == std::string::npos || colon == 0 || end_after != item.c_str() + colon ||
          end_by != item.c_str() + item.size() || !(step.after >= 0) || !std::isfinite(step.by) ||
          colon + 1 == item.size()) {
        throw std::invalid_argument(
            std::string("KORVEL_CLOCK_STEPS must be AFTER:BY pairs in seconds: ") + s);
      }
      steps.push_back(step);
      at = comma + 1;
    }
  }
  return SystemClock(speed, start, std::move(steps));
}

double SystemClock::now() const {
  const double elapsed = (real_now() - real_origin_) * speed_;
  double stepped = 0;
  for (const WallStep& step : steps_) {
    if (elapsed >= step.after) stepped += step.by;
  }
  return clock_origin_ + elapsed + stepped;
}

double SystemClock::monotonic_seconds() const { return real_monotonic() * speed_; }

CivilTime SystemClock::to_local(double epoch_seconds) const {
  return local_from_epoch(epoch_seconds);
}

void SystemClock::sleep_for(double seconds) {
  if (seconds <= 0) return;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds / speed_));
}

bool SystemClock::wait(StopEvent& event, double seconds) {
  return event.wait_real(seconds / speed_);
}

FakeClock::FakeClock(double start_epoch, int utc_offset_seconds)
    : now_(start_epoch), offset_(utc_offset_seconds) {}

double FakeClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

double FakeClock::monotonic_seconds() const {
  std::lock_guard lock(mutex_);
  return monotonic_;
}

CivilTime FakeClock::to_local(double epoch_seconds) const {
  return utc_from_epoch(epoch_seconds + offset_);
}

void FakeClock::sleep_for(double seconds) {
  std::function<void(double)> hook;
  {
    std::lock_guard lock(mutex_);
    if (seconds > 0) {
      now_ += seconds;
      monotonic_ += seconds;
    }
    hook = sleep_hook_;
  }
  if (hook) hook(seconds);
}

bool FakeClock::wait(StopEvent& event, double seconds) {
  if (event.is_set()) return true;
  sleep_for(seconds);
  return event.is_set();
}

void FakeClock::advance(double seconds) {
  std::lock_guard lock(mutex_);
  now_ += seconds;
  monotonic_ += seconds;
}

void FakeClock::set(double epoch_seconds) {
  std::lock_guard lock(mutex_);
  now_ = epoch_seconds;
}

void FakeClock::set_local(const CivilTime& local) { set(naive_seconds(local) - offset_); }

void FakeClock::on_sleep(std::function<void(double)> hook) {
  std::lock_guard lock(mutex_);
  sleep_hook_ = std::move(hook);
}

std::int64_t days_from_civil(int y, int m, int d) {
  // Howard Hinnant's algorithm: proleptic Gregorian, day 0 = 1970-01-01.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

CivilTime civil_from_seconds(double seconds) {
  const auto micros = static_cast<std::int64_t>(std::llround(seconds * 1e6));
  std::int64_t days = micros / 86400000000LL;
  std::int64_t rem = micros % 86400000000LL;
  if (rem < 0) {
    rem += 86400000000LL;
    --days;
  }
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  CivilTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
  const std::int64_t secs = rem / 1000000;
  t.microsecond = static_cast<int>(rem % 1000000);
  t.hour = static_cast<int>(secs / 3600);
  t.minute = static_cast<int>(secs / 60 % 60);
  t.second = static_cast<int>(secs % 60);
  return t;
}

double naive_seconds(const CivilTime& t) {
  const std::int64_t whole =
      days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
  return static_cast<double>(whole) + t.microsecond / 1e6;
}

CivilTime utc_from_epoch(double epoch_seconds) { return civil_from_seconds(epoch_seconds); }

Clock& process_clock() {
  static SystemClock clock = SystemClock::from_environment();
  return clock;
}

}  // namespace korvel::core
