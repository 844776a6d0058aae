// korvel-dashboard: fills Korvel_Client_Dashboard.html in the current directory.
#include <iostream>

#include "apps/exit_status.h"
#include "core/console_encoding.h"
#include "dashboard/dashboard_generator.h"

int main() {
  korvel::core::use_utf8_console();
  return korvel::dashboard::run_in_current_folder(std::cout) ? korvel::apps::EXIT_OK
                                                             : korvel::apps::EXIT_FAILED;
}
