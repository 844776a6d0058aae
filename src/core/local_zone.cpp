#include "core/local_zone.h"

#include <cmath>
#include <ctime>

namespace korvel::core {

CivilTime local_from_epoch(double epoch_seconds) {
  const double whole = std::floor(epoch_seconds);
  int micros = static_cast<int>(std::llround((epoch_seconds - whole) * 1e6));
  std::time_t secs = static_cast<std::time_t>(whole);
  if (micros >= 1000000) {
    micros -= 1000000;
    ++secs;
  }
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &secs);
#else
  localtime_r(&secs, &tm);
#endif
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros};
}

double epoch_from_local(const CivilTime& local) {
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  tm.tm_isdst = -1;
  return static_cast<double>(std::mktime(&tm)) + local.microsecond / 1e6;
}

}  // namespace korvel::core
