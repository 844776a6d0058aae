// What a deep-dive module runs against in a test: a fake clock and desktop, a real database
// file in a folder of its own, the console lines it printed, and its stop event.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/clock.h"
#include "deepdive/module_context.h"
#include "platform/fake/fake_desktop.h"
#include "store/db.h"
#include "temp_dir.h"

namespace korvel::deepdive::testing {

// The rows `sql` selects, each as its values joined by "|" (NULL for a null).
inline std::vector<std::string> rows_as_text(const std::string& db_path, const std::string& sql) {
  std::vector<std::string> out;
  for (const auto& row : store::query(db_path, sql)) {
    std::string text;
    for (const auto& v : row) {
      text += (text.empty() ? "" : "|");
      text += std::holds_alternative<std::monostate>(v) ? "NULL" : store::value_text(v);
    }
    out.push_back(text);
  }
  return out;
}

// 2024-03-04 09:00:00 local in a zone one hour ahead of UTC.
inline constexpr double MONDAY_NINE = 1709539200.0;
inline constexpr int ONE_HOUR_AHEAD = 3600;

struct ModuleFixture {
  explicit ModuleFixture(double start = MONDAY_NINE, int utc_offset = ONE_HOUR_AHEAD)
      : clock(start, utc_offset) {}
  ModuleFixture(const ModuleFixture&) = delete;
  ModuleFixture& operator=(const ModuleFixture&) = delete;

  ::korvel::testing::TempDir folder{"korvel-deepdive"};
  std::filesystem::path dir = folder.path();
  core::FakeClock clock;
  platform::fake::FakeDesktop desktop{clock};
  std::vector<std::string> lines;
  // What went to the error log, as "LEVEL message".
  std::vector<std::string> logged;
  ModuleContext ctx{
      clock, desktop, folder.file("korvel.db"),
      [this](std::string_view line) { lines.emplace_back(line); },
      [this](LogLevel level, std::string_view message) {
        logged.push_back((level == LogLevel::kError ? "ERROR " : "INFO ") + std::string(message));
      }};
  core::StopEvent stop;
};

}  // namespace korvel::deepdive::testing
