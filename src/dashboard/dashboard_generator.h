// The dashboard generator's run: reads the report page, loads the audit's data, fills the
// two script blocks and the cover, and replaces the page whole. One thread; console lines
// go to the stream passed in.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>

#include "config/settings.h"
#include "core/clock.h"

namespace korvel::dashboard {

inline constexpr const char* kPageFileName = "Korvel_Client_Dashboard.html";

struct GeneratorRun {
  std::filesystem::path page;                  // the page to update in place
  std::function<config::Settings()> settings;  // may throw on a malformed config
  core::Clock* clock = nullptr;                // local time of the run and of the stamps
};

// True when the page was written.
bool run_generator(const GeneratorRun& run, std::ostream& out);

// The command's run: the page in the current directory, the process's settings and clock.
bool run_in_current_folder(std::ostream& out);

}  // namespace korvel::dashboard
