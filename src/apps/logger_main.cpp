// korvel-logger: the per-user tray logger, started at logon with no arguments.
// `korvel-logger --stop` asks this user's running logger to end (installers, upgrades).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>

#include "apps/exit_status.h"
#include "config/settings.h"
#include "core/clock.h"
#include "core/console_encoding.h"
#include "core/text_file.h"
#include "logger/error_log.h"
#include "logger/log.h"
#include "logger/logger.h"
#include "logger/session_refresh.h"
#include "logger/transparency.h"
#include "logger/tray_images.h"
#include "platform/console.h"
#include "platform/desktop.h"
#include "platform/single_instance.h"
#include "platform/thread_name.h"
#include "sync/enrolment.h"

namespace {

constexpr const char* ALREADY_RUNNING_LINE =
    "Korvel logger is already running for this user; this second start exits.";

// The deep-dive threads may take their bounded Quit wait each.
constexpr std::chrono::seconds STOP_WAIT{30};

int stop_running_logger() {
  using namespace korvel;
  switch (platform::request_logger_stop(config::resolve_home(), STOP_WAIT)) {
    case platform::StopResult::kStopped:
      std::printf("Korvel logger stopped.\n");
      return apps::EXIT_OK;
    case platform::StopResult::kNotRunning:
      std::printf("Korvel logger is not running.\n");
      return apps::EXIT_OK;
    case platform::StopResult::kTimedOut:
      break;
  }
  std::printf("Korvel logger did not stop within %d s.\n", static_cast<int>(STOP_WAIT.count()));
  return apps::EXIT_FAILED;
}

// Quit, Ctrl+C, SIGTERM and another process's stop request all end the run as asked.
int exit_status(korvel::logger::LoggerEnd end) {
  switch (end) {
    case korvel::logger::LoggerEnd::kQuit:
    case korvel::logger::LoggerEnd::kStopRequest:
      return korvel::apps::EXIT_OK;
  }
  return korvel::apps::EXIT_FAILED;
}

// A slow or absent service must not hold up the tray; the thread ends after one exchange.
void enrol_in_background(korvel::sync::EnrolmentInput input, korvel::logger::Log& log) {
  using namespace korvel;
  std::thread([input = std::move(input), &log] {
    platform::set_current_thread_name("enrolment");
    auto http = platform::make_http_client();
    (void)sync::obtain_machine_key(*http, input,
                                   [&log](sync::NoteLevel level, const std::string& line) {
                                     if (level == sync::NoteLevel::info) {
                                       log.info(line);
                                     } else {
                                       log.warning(line);
                                     }
                                   });
  }).detach();
}

int run(korvel::logger::Log& log) {
  using namespace korvel;
  logger::LoggerOptions options;
  logger::SessionRefreshSetup session;
  logger::TransparencySetup transparency;
  std::filesystem::path home;
  sync::EnrolmentInput enrolment;
  try {
    const config::Settings settings = config::Settings::load();
    enrolment = sync::enrolment_input(settings);
    // The refresh dialog's requests carry the key held when it opens (perhaps one that the
    // enrolment below stored after start-up).
    session.make_http = [home = settings.home(), prefixes = sync::keyed_prefixes(settings)] {
      return std::unique_ptr<platform::HttpClient>(std::make_unique<sync::MachineKeyHttpClient>(
          platform::make_http_client(), sync::held_machine_key(home), prefixes));
    };
    // Values are interpolated as they are read, so a bad percent sequence fails here.
    options.db_path = settings.db_path();
    options.config_ini = settings.config_path();
    session.vendor_base_url = settings.vendor_base_url();
    home = settings.home();
    transparency.home = home;
    transparency.sources = [initial = korvel::transparency::sources_from_settings(settings)] {
      return korvel::transparency::current_sources(initial);
    };
  } catch (const std::exception& e) {
    log.error("Failed to load settings", e);
    return apps::EXIT_FAILED;
  }
  // Held until the process ends; a second logger would double every row.
  static std::unique_ptr<platform::InstanceLock> instance;
  static std::unique_ptr<platform::StopRequestListener> stop_listener;
  try {
    instance = platform::acquire_instance_lock(home);
    if (!instance) {
      log.warning(ALREADY_RUNNING_LINE);
      std::fprintf(stderr, "%s\n", ALREADY_RUNNING_LINE);
      return apps::EXIT_ALREADY_RUNNING;
    }
    stop_listener = platform::listen_for_stop_requests();
  } catch (const std::exception& e) {
    log.error("Cannot take the single-instance lock", e);
    return apps::EXIT_FAILED;
  }
  if (!enrolment.secret.empty()) enrol_in_background(std::move(enrolment), log);
  if (stop_listener) {
    options.stop_request = [](std::chrono::milliseconds limit) {
      return stop_listener->wait(limit);
    };
  }
  std::unique_ptr<platform::Desktop> desktop;
  try {
    desktop = platform::make_desktop();
  } catch (const std::exception& e) {
    log.error(std::string("Cannot start the desktop: ") + e.what());
    return apps::EXIT_USAGE;
  }
  options.images_dir = logger::tray_images_dir();
  session.sync_program = logger::sync_program_beside_executable();
  logger::use_session_refresh(options, *desktop, log, session);
  logger::use_transparency(options, *desktop, log, transparency);
  try {
    const logger::LoggerEnd end = logger::run_logger(*desktop, log, options);
    // Background threads may still be running; they end with the process.
    (void)desktop.release();
    return exit_status(end);
  } catch (const std::exception&) {
    (void)desktop.release();
    return apps::EXIT_FAILED;
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvel;
  core::use_utf8_console();
  if (argc == 2 && std::string_view(argv[1]) == "--stop") return stop_running_logger();
  if (argc > 1) {
    std::fprintf(stderr, "usage: korvel-logger [--stop]\n");
    return apps::EXIT_USAGE;
  }
  std::unique_ptr<logger::ErrorLog> file;
  try {
    file = std::make_unique<logger::ErrorLog>(logger::error_log_path(), core::process_clock());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Korvel logger cannot start: %s\n", e.what());
    return apps::EXIT_FAILED;
  }
  static logger::Log log(file.get());
  logger::install_process_log(&log);
  refresh::set_log_sink(logger::reauth_log_sink(log));
  if (const auto ignored = core::ignored_test_switches(); !ignored.empty()) {
    std::string names;
    for (const auto& name : ignored) names += (names.empty() ? "" : ", ") + name;
    log.warning("Test switches are not honoured by this build and were ignored: " + names);
  }
  const int status = run(log);
  std::fflush(stdout);
  std::fflush(stderr);
  // Daemon threads (pollers, abandoned module threads) must not meet static destructors.
  std::_Exit(status);
}
