// korvel-gate: exit 0 when nightly uploads are enabled, 1 when the consultant paused them.
#include <exception>
#include <iostream>

#include "apps/exit_status.h"
#include "config/settings.h"
#include "core/clock.h"
#include "core/console_encoding.h"
#include "nightly/pipeline_gate.h"
#include "sync/console.h"

int main() {
  korvel::core::use_utf8_console();
  try {
    const auto& settings = korvel::config::settings();
    return korvel::apps::exit_status(korvel::nightly::run_gate(
        settings.pipeline_enabled(), settings.home(), korvel::core::process_clock(), std::cout));
  } catch (const std::exception& e) {
    std::cerr << "Sync gate failed: " << e.what() << std::endl;
    return korvel::apps::EXIT_GATE_UNDECIDED;
  }
}
