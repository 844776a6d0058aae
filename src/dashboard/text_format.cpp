#include "dashboard/text_format.h"

#include <array>
#include <cstdio>

#include "core/timestamp.h"

namespace korvel::dashboard {

std::string group_thousands(std::int64_t value) {
  // Work on the unsigned magnitude so INT64_MIN has no overflow.
  const bool negative = value < 0;
  std::uint64_t magnitude =
      negative ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
  const std::string digits = std::to_string(magnitude);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

std::string_view month_abbreviation(int month) {
  static constexpr std::array<std::string_view, 12> kMonths{
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (month < 1 || month > 12) return "???";
  return kMonths[static_cast<size_t>(month - 1)];
}

std::string generated_stamp(const core::CivilTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d %s %04d, %02d:%02d", t.day,
                std::string(month_abbreviation(t.month)).c_str(), t.year, t.hour, t.minute);
  return buf;
}

std::optional<core::CivilTime> parse_date(std::string_view text) {
  if (text.size() != 10) return std::nullopt;
  auto parsed = core::parse_timestamp(text);
  if (!parsed) return std::nullopt;
  return parsed->time;
}

std::optional<std::string> human_date(std::string_view yyyy_mm_dd) {
  auto date = parse_date(yyyy_mm_dd);
  if (!date) return std::nullopt;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d %s %04d", date->day,
                std::string(month_abbreviation(date->month)).c_str(), date->year);
  return std::string(buf);
}

std::string date_range(const std::optional<std::string>& first,
                       const std::optional<std::string>& last) {
  if (!first || !last) return "—";
  auto a = human_date(*first);
  auto b = human_date(*last);
  if (!a || !b) return "—";
  return *a + " – " + *b;
}

}  // namespace korvel::dashboard
