// What the person at the PC is told: the one-time notice when the logger first runs for them,
// and the "What is recorded…" menu item that writes a local page of what is stored and what
// the next upload sends, then opens it. Set up once on the main thread before run_logger;
// the page is built on a thread of its own ("what-is-recorded").
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "deepdive/module_health.h"
#include "logger/log.h"
#include "logger/logger.h"
#include "logger/tray.h"
#include "platform/desktop.h"
#include "transparency/recorded_page.h"

namespace korvel::logger {

inline constexpr const char* NOTICE_TITLE = "Korvel records how you work";
inline constexpr const char* NOTICE_MESSAGE =
    "For your company's workflow audit Korvel records applications, timing and shapes — never "
    "keys, content, mail or chat. Right-click the owl to pause it or to see what is recorded.";
// In the data home; its presence means the notice has been shown.
inline constexpr const char* NOTICE_STATE_FILE = "first_run_notice.json";

// Shows the notice unless the state file in `home` records it, then records it and logs the
// showing. True when shown now. Never throws: a notice that could not be recorded is shown
// again at the next start.
bool show_first_run_notice(Tray& tray, const std::filesystem::path& home, const core::Clock& clock,
                           Log& log);

struct TransparencySetup {
  std::filesystem::path home;
  // Read afresh for every page, so a pulled upload switch shows at once.
  std::function<transparency::PageSources()> sources;
  // Tests: how the page thread is run.
  std::function<void(const std::string&, std::function<void()>)> spawn;
};

// The modules `health` holds as stopped, as the page names them.
std::vector<transparency::StoppedCapture> stopped_captures(const deepdive::ModuleHealth& health,
                                                           const core::Clock& clock);

// Writes the page and opens it; logs the path, or the failure.
void show_what_is_recorded(platform::Desktop& desktop, Log& log,
                           const transparency::PageSources& sources);

// Fills options.first_run_notice and options.what_is_recorded; the page also lists the modules
// options.module_health holds as stopped.
void use_transparency(LoggerOptions& options, platform::Desktop& desktop, Log& log,
                      TransparencySetup setup);

}  // namespace korvel::logger
