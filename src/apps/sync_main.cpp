// korvel-sync [--pull | --push | --preview]: one sync run against the configured services, or
// the bodies the next push would send, printed and sent nowhere.
#include <exception>
#include <iostream>
#include <string>

#include "apps/exit_status.h"
#include "config/settings.h"
#include "core/clock.h"
#include "core/console_encoding.h"
#include "platform/http_client.h"
#include "refresh/reauth.h"
#include "sync/enrolment.h"
#include "sync/preview.h"
#include "sync/sync_run.h"

namespace {

const char* kUsage = "usage: korvel-sync [-h] [--pull | --push | --preview]\n";

void print_help() {
  std::cout << kUsage
            << "\nKorvel Sync Agent — push local data to Supabase.\n"
               "\noptions:\n"
               "  -h, --help  show this help message and exit\n"
               "  --pull      Pull only: rewrite the runtime section of config.ini and pull the "
               "Do Not Monitor configuration\n"
               "  --push      Push only: sync all local data and write last_run.json\n"
               "  --preview   Print the exact bodies the next push would send; send and write "
               "nothing\n";
}

// Every road the push takes is built as for a push and printed; the agent's HTTP client
// refuses all requests and no record is written.
int preview() {
  korvel::core::use_utf8_console();
  korvel::sync::Console out(std::cout);
  korvel::sync::Console notes(std::cerr);
  try {
    const auto config = korvel::sync::snapshot(korvel::config::settings());
    auto refusing = korvel::sync::make_refusing_http_client();
    korvel::sync::SyncAgent agent(config, *refusing, korvel::core::process_clock(), std::cerr, {});
    korvel::sync::print_upload_preview(korvel::sync::build_upload_preview(agent), out);
    return korvel::apps::EXIT_OK;
  } catch (const std::exception& e) {
    notes.line(std::string("ERROR: ") + e.what());
    return korvel::apps::EXIT_FAILED;
  }
}

int usage_error(const std::string& message) {
  std::cerr << kUsage << "korvel-sync: error: " << message << "\n";
  return korvel::apps::EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
  using korvel::sync::SyncMode;
  std::string chosen;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      print_help();
      return korvel::apps::EXIT_OK;
    }
    if (arg == "--pull" || arg == "--push" || arg == "--preview") {
      if (!chosen.empty() && chosen != arg) {
        return usage_error("argument " + arg + ": not allowed with argument " + chosen);
      }
      chosen = arg;
    } else {
      return usage_error("unrecognized arguments: " + arg);
    }
  }
  if (chosen == "--preview") return preview();
  const bool pull = chosen == "--pull";
  const bool push = chosen == "--push";
  const SyncMode mode = pull ? SyncMode::pull : push ? SyncMode::push : SyncMode::both;

  korvel::core::use_utf8_console();
  korvel::sync::Console console(std::cout);
  try {
    const auto config = korvel::sync::load_sync_config(korvel::config::settings(), console);
    if (!config) return korvel::apps::EXIT_FAILED;
    auto plain = korvel::platform::make_http_client();
    // Enrolled before the run's first request, so that every request carries the key.
    auto http = korvel::sync::with_machine_key(
        *plain, korvel::config::settings(),
        korvel::sync::console_note([&console](const std::string& line) { console.line(line); }));
    korvel::sync::SyncAgent agent(*config, http, korvel::core::process_clock(), std::cout,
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
