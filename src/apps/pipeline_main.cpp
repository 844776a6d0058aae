// korvel-pipeline: the nightly run started by the task scheduler.
#include <exception>
#include <iostream>

#include "core/console_encoding.h"
#include "config/settings.h"
#include "core/clock.h"
#include "platform/http_client.h"
#include "refresh/reauth.h"
#include "sync/console.h"
#include "sync/pipeline.h"

int main() {
  korvel::core::use_utf8_console();
  korvel::sync::install_interrupt_handler();
  try {
    auto http = korvel::platform::make_http_client();
    const korvel::sync::PipelineContext ctx{
        korvel::config::settings(), *http, korvel::core::process_clock(), std::cout, std::cerr,
        {[](const std::string& key, const std::string& machine) {
           korvel::refresh::record_auth_failure(key, machine);
         },
         [] { korvel::refresh::clear_auth_state(); }}};
    return korvel::sync::run_pipeline(ctx);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "Pipeline failed to start: " << e.what() << std::endl;
    return 1;
  }
}
