// Shared fixture pieces for the logger tests: a temporary folder, a fake clock and desktop,
// and a log whose console lines and file records can be read back.
#pragma once

#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/text_file.h"
#include "logger/error_log.h"
#include "logger/log.h"
#include "platform/fake/fake_desktop.h"
#include "store/db.h"
#include "store/schema.h"
#include "temp_dir.h"

namespace korvel::logger::testing {

using TempDir = ::korvel::testing::TempDir;

// 2024-03-04 09:00:00 local (UTC+1 in the fake zone).
inline constexpr double kStart = 1709539200.0;

struct Harness {
  TempDir dir;
  core::FakeClock clock{kStart, 3600};
  platform::fake::FakeDesktop desktop{clock};
  std::string db = core::path_to_utf8(dir.path() / "korvel.db");
  ErrorLog file{dir.path() / "Korvel" / "korvel_errors.log", clock};
  std::mutex mutex;
  std::vector<std::string> console;
  Log log{&file, [this](std::string_view line) {
            std::lock_guard lock(mutex);
            console.emplace_back(line);
          }};

  Harness() { store::create_table(db, store::kEventsTable); }

  std::vector<std::string> console_lines() {
    std::lock_guard lock(mutex);
    return console;
  }
  std::string log_text() { return core::read_file(file.path()).value_or(""); }

  // "event_type|app_name|window_title|detail" per row, in id order.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& row : store::query(
             db, "SELECT event_type, app_name, window_title, detail FROM events ORDER BY id")) {
      out.push_back(store::value_text(row[0]) + "|" + store::value_text(row[1]) + "|" +
                    store::value_text(row[2]) + "|" + store::value_text(row[3]));
    }
    return out;
  }
};

}  // namespace korvel::logger::testing
