// korvel-sync [--pull | --push]: one sync run against the configured services.
#include <exception>
#include <iostream>
#include <string>

#include "apps/exit_status.h"
#include "config/settings.h"
#include "core/clock.h"
#include "core/console_encoding.h"
#include "platform/http_client.h"
#include "refresh/reauth.h"
#include "sync/sync_run.h"

namespace {

const char* kUsage = "usage: korvel-sync [-h] [--pull | --push]\n";

void print_help() {
  std::cout << kUsage
            << "\nKorvel Sync Agent — push local data to Supabase.\n"
               "\noptions:\n"
               "  -h, --help  show this help message and exit\n"
               "  --pull      Pull only: rewrite the runtime section of config.ini and pull the "
               "Do Not Monitor configuration\n"
               "  --push      Push only: sync all local data and write last_run.json\n";
}

int usage_error(const std::string& message) {
  std::cerr << kUsage << "korvel-sync: error: " << message << "\n";
  return korvel::apps::EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
  using korvel::sync::SyncMode;
  bool pull = false;
  bool push = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      print_help();
      return korvel::apps::EXIT_OK;
    }
    if (arg == "--pull") {
      if (push) return usage_error("argument --pull: not allowed with argument --push");
      pull = true;
    } else if (arg == "--push") {
      if (pull) return usage_error("argument --push: not allowed with argument --pull");
      push = true;
    } else {
      return usage_error("unrecognized arguments: " + arg);
    }
  }
  const SyncMode mode = pull ? SyncMode::pull : push ? SyncMode::push : SyncMode::both;

  korvel::core::use_utf8_console();
  korvel::sync::Console console(std::cout);
  try {
    const auto config = korvel::sync::load_sync_config(korvel::config::settings(), console);
    if (!config) return korvel::apps::EXIT_FAILED;
    auto http = korvel::platform::make_http_client();
    korvel::sync::SyncAgent agent(*config, *http, korvel::core::process_clock(), std::cout,
                                  {[](const std::string& key, const std::string& machine) {
                                     korvel::refresh::record_auth_failure(key, machine);
                                   },
                                   [] { korvel::refresh::clear_auth_state(); }});
    korvel::sync::run(agent, mode);  // also when the consultant's switch stopped it early
    return korvel::apps::EXIT_OK;
  } catch (const std::exception& e) {
    console.line(std::string("ERROR: ") + e.what());
    return korvel::apps::EXIT_FAILED;
  }
}
