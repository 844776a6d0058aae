// korvel-version-check: a forced update check, printed as JSON.
#include <exception>
#include <iostream>

#include "apps/exit_status.h"
#include "config/settings.h"
#include "core/clock.h"
#include "core/console_encoding.h"
#include "core/json_text.h"
#include "platform/http_client.h"
#include "sync/console.h"
#include "sync/enrolment.h"
#include "update/version_check.h"

int main() {
  korvel::core::use_utf8_console();
  try {
    const auto& settings = korvel::config::settings();
    // Carries the machine key when one is held; this command never enrols.
    korvel::sync::MachineKeyHttpClient http(korvel::platform::make_http_client(),
                                            korvel::sync::held_machine_key(settings.home()),
                                            korvel::sync::keyed_prefixes(settings));
    const auto result = korvel::update::check_for_updates(
        {http, korvel::core::process_clock(), settings.vendor_base_url(), settings.home()}, true);
    std::cout << korvel::core::dumps_indented(result.to_json()) << std::endl;
    return korvel::apps::EXIT_OK;
  } catch (const std::exception& e) {
    std::cerr << "Update check failed: " << e.what() << std::endl;
    return korvel::apps::EXIT_FAILED;
  }
}
