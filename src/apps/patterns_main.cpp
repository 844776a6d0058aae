// korvel-patterns: one pattern engine run over the configured database.
#include <exception>
#include <iostream>

#include "core/console_encoding.h"
#include "config/settings.h"
#include "core/clock.h"
#include "patterns/pattern_engine.h"

int main() {
  korvel::core::use_utf8_console();
  try {
    korvel::patterns::EngineContext ctx{korvel::config::settings().db_path(),
                                        korvel::core::process_clock(), std::cout};
    return korvel::patterns::run_pattern_engine(ctx);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "Pattern engine failed: " << e.what() << std::endl;
    return 1;
  }
}
