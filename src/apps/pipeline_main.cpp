// korvel-pipeline: the nightly run started by the task scheduler.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "apps/exit_status.h"
#include "config/settings.h"
#include "core/clock.h"
#include "core/console_encoding.h"
#include "nightly/pipeline.h"
#include "platform/http_client.h"
#include "platform/interrupt.h"
#include "refresh/reauth.h"
#include "sync/console.h"

int main() {
  korvel::core::use_utf8_console();
  // Ctrl+C anywhere in the run ends the process at once.
  korvel::platform::InterruptWatcher interrupted([] {
    std::fputs("\nPipeline interrupted by user.\n", stdout);
    std::fflush(stdout);
    std::_Exit(korvel::apps::EXIT_FAILED);
  });
  try {
    auto http = korvel::platform::make_http_client();
    const korvel::nightly::PipelineContext ctx{
        korvel::config::settings(),
        *http,
        korvel::core::process_clock(),
        std::cout,
        std::cerr,
        {[](const std::string& key, const std::string& machine) {
           korvel::refresh::record_auth_failure(key, machine);
         },
         [] { korvel::refresh::clear_auth_state(); }}};
    return korvel::apps::exit_status(korvel::nightly::run_pipeline(ctx));
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "Pipeline failed to start: " << e.what() << std::endl;
    return korvel::apps::EXIT_FAILED;
  }
}
