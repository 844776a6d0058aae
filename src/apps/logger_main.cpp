// korvel-logger: the per-user tray logger, started at logon with no arguments.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "apps/exit_status.h"
#include "config/settings.h"
#include "core/clock.h"
#include "core/console_encoding.h"
#include "core/text_file.h"
#include "logger/error_log.h"
#include "logger/log.h"
#include "logger/logger.h"
#include "logger/session_refresh.h"
#include "logger/tray_images.h"
#include "platform/console.h"
#include "platform/desktop.h"

namespace {

int run(korvel::logger::Log& log) {
  using namespace korvel;
  logger::LoggerOptions options;
  logger::SessionRefreshSetup session;
  try {
    const config::Settings settings = config::Settings::load();
    // Values are interpolated as they are read, so a bad percent sequence fails here.
    options.db_path = settings.db_path();
    options.config_ini = settings.config_path();
    session.vendor_base_url = settings.vendor_base_url();
  } catch (const std::exception& e) {
    log.error("Failed to load settings", e);
    return apps::EXIT_FAILED;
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
  try {
    const int status = logger::run_logger(*desktop, log, options);
    // Background threads may still be running; they end with the process.
    (void)desktop.release();
    return status;
  } catch (const std::exception&) {
    (void)desktop.release();
    return apps::EXIT_FAILED;
  }
}

}  // namespace

int main() {
  using namespace korvel;
  core::use_utf8_console();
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
