// korvel-dashboard: fills Korvel_Client_Dashboard.html in the current directory.
#include <iostream>

#include "core/console_encoding.h"
#include "dashboard/dashboard_generator.h"

int main() {
  korvel::core::use_utf8_console();
  return korvel::dashboard::dashboard_main(std::cout);
}
