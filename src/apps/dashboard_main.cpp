// korvel-dashboard: fills Korvel_Client_Dashboard.html in the current directory.
#include <iostream>

#include "dashboard/dashboard_generator.h"

int main() { return korvel::dashboard::dashboard_main(std::cout); }
