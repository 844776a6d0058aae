// korvel-patterns: one pattern engine run over the configured database.
#include <exception>
#include <iostream>

#include "apps/exit_status.h"
#include "config/settings.h"
#include "core/clock.h"
#include "core/console_encoding.h"
#include "patterns/pattern_engine.h"

int main() {
  korvel::core::use_utf8_console();
  try {
    korvel::patterns::EngineContext ctx{korvel::config::settings().db_path(),
                                        korvel::core::process_clock(), std::cout};
    switch (korvel::patterns::run_pattern_engine(ctx)) {
      case korvel::patterns::EngineEnd::kComplete:
      case korvel::patterns::EngineEnd::kNoEvents:  // nothing to find is not a failure
        return korvel::apps::EXIT_OK;
    }
    return korvel::apps::EXIT_FAILED;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "Pattern engine failed: " << e.what() << std::endl;
    return korvel::apps::EXIT_FAILED;
  }
}
