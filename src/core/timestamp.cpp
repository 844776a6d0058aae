#include "core/timestamp.h"

#include <cstdio>

#include "core/local_zone.h"

namespace korvel::core {
namespace {

bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

int days_in_month(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

}  // namespace

std::string format_timestamp(const CivilTime& t) {
  char buf[40];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                        t.hour, t.minute, t.second);
  if (t.microsecond != 0) std::snprintf(buf + n, sizeof buf - n, ".%06d", t.microsecond);
  return buf;
}

std::string format_utc_timestamp(const CivilTime& utc) { return format_timestamp(utc) + "+00:00"; }

std::string format_utc_z(const CivilTime& utc) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.year, utc.month, utc.day,
                utc.hour, utc.minute, utc.second);
  return buf;
}

std::string format_date_time(const CivilTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

std::string format_date(const CivilTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  return buf;
}

std::string local_timestamp(const Clock& clock) { return format_timestamp(clock.local_now()); }
std::string utc_timestamp(const Clock& clock) { return format_utc_timestamp(clock.utc_now()); }
std::string utc_z_timestamp(const Clock& clock) { return format_utc_z(clock.utc_now()); }

std::optional<ParsedTimestamp> parse_timestamp(std::string_view s) {
  ParsedTimestamp out;
  CivilTime& t = out.time;
  if (!digits(s, 0, 4, t.year) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, t.month) ||
      s[7] != '-' || !digits(s, 8, 2, t.day)) {
    return std::nullopt;
  }
  if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > days_in_month(t.year, t.month)) {
    return std::nullopt;
  }
  size_t pos = 10;
  if (pos == s.size()) return out;
  if (s[pos] != 'T' && s[pos] != ' ') return std::nullopt;
  ++pos;
  if (!digits(s, pos, 2, t.hour)) return std::nullopt;
  pos += 2;
  if (pos < s.size() && s[pos] == ':') {
    if (!digits(s, pos + 1, 2, t.minute)) return std::nullopt;
    pos += 3;
    if (pos < s.size() && s[pos] == ':') {
      if (!digits(s, pos + 1, 2, t.second)) return std::nullopt;
      pos += 3;
      if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
        ++pos;
        size_t start = pos;
        int micros = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
          if (pos - start < 6) micros = micros * 10 + (s[pos] - '0');
          ++pos;
        }
        if (pos == start) return std::nullopt;
        for (size_t n = pos - start; n < 6; ++n) micros *= 10;
        t.microsecond = micros;
      }
    }
  }
  if (t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
  if (pos == s.size()) return out;
  if (s[pos] == 'Z' && pos + 1 == s.size()) {
    out.utc_offset_seconds = 0;
    return out;
  }
  if (s[pos] != '+' && s[pos] != '-') return std::nullopt;
  const int sign = s[pos] == '-' ? -1 : 1;
  int oh = 0, om = 0, os = 0;
  if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
      !digits(s, pos + 4, 2, om)) {
    return std::nullopt;
  }
  pos += 6;
  if (pos < s.size()) {
    if (s[pos] != ':' || !digits(s, pos + 1, 2, os) || pos + 3 != s.size()) return std::nullopt;
  }
  if (oh > 23 || om > 59 || os > 59) return std::nullopt;
  out.utc_offset_seconds = sign * (oh * 3600 + om * 60 + os);
  return out;
}

std::optional<double> timestamp_seconds(std::string_view text) {
  auto parsed = parse_timestamp(text);
  if (!parsed) return std::nullopt;
  return naive_seconds(parsed->time);
}

double epoch_of(const ParsedTimestamp& parsed, const Clock& clock) {
  if (parsed.utc_offset_seconds) return naive_seconds(parsed.time) - *parsed.utc_offset_seconds;
  // Local time: find the epoch whose local rendering matches (exact for fixed offsets).
  const double naive = naive_seconds(parsed.time);
  double guess = naive;
  for (int i = 0; i < 3; ++i) {
    guess += naive - naive_seconds(clock.to_local(guess));
  }
  return guess;
}

}  // namespace korvel::core
