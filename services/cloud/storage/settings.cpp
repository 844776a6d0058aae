#include "services/cloud/storage/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace korvel::cloud::storage {

std::optional<std::string> get_setting(Database& db, const std::string& name) {
  auto rows = db.query("SELECT value FROM cloud_settings WHERE name = ?", {name});
  if (rows.empty()) return std::nullopt;
  return store::value_text(rows[0][0]);
}

void set_setting(Database& db, const std::string& name, const std::string& value) {
  db.write([&](DbSession& s) {
    s.run(
        "INSERT INTO cloud_settings (name, value) VALUES (?, ?) "
        "ON CONFLICT (name) DO UPDATE SET value = excluded.value",
        {name, value});
  });
}

namespace {

double stored_high_water(const std::vector<store::Row>& rows) {
  if (rows.empty()) return 0.0;
  const std::string text = store::value_text(rows[0][0]);
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  return end && *end == '\0' ? v : 0.0;
}

}  // namespace

double advance_wall_clock(DbSession& session, double now) {
  const double mark = stored_high_water(
      session.query("SELECT value FROM cloud_settings WHERE name = ?", {kClockHighWaterSetting}));
  if (now <= mark) return mark;
  char text[64];
  std::snprintf(text, sizeof text, "%020.6f", now);
  // Only ever raised, also when another server raises it at the same moment (the fixed-width
  // decimal text compares like the number).
  session.run(
      "INSERT INTO cloud_settings (name, value) VALUES (?, ?) "
      "ON CONFLICT (name) DO UPDATE SET value = excluded.value "
      "WHERE cloud_settings.value < excluded.value",
      {kClockHighWaterSetting, std::string(text)});
  return now;
}

double effective_wall_clock(Database& db, double now) {
  const double mark = stored_high_water(
      db.query("SELECT value FROM cloud_settings WHERE name = ?", {kClockHighWaterSetting}));
  return std::max(now, mark);
}

}  // namespace korvel::cloud::storage
