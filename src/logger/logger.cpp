#include "logger/logger.h"

#include "logger/base_capture.h"
#include "platform/thread_name.h"
#include "store/schema.h"

namespace korvel::logger {
namespace {

// How often the input hooks are checked; a removed hook is back within this time.
constexpr double HOOK_CHECK_SECONDS = 5.0;

}  // namespace

LoggerRuntime::LoggerRuntime(platform::Desktop& desktop, Log& log, const LoggerOptions& options)
    : desktop_(desktop),
      log_(log),
      options_(options),
      module_context_{desktop.clock(),
                      desktop,
                      options.db_path,
                      {},
                      [&log](deepdive::LogLevel level, std::string_view message) {
                        if (level == deepdive::LogLevel::kError) {
                          log.error(message);
                        } else {
                          log.info(message);
                        }
                      }},
      tray_(desktop, state_, log, threads_, deep_dive_stop_, options.images_dir,
            options.refresh_item, options.what_is_recorded, options.module_health) {
  options_.module_health->on_change([this] { tray_.update_menu(); });
}

LoggerRuntime::~LoggerRuntime() {
  // Only reached in tests and orderly shutdowns: the process normally ends with its
  // background threads still running.
  options_.module_health->on_change({});
  mouse_hook_.reset();
  keyboard_hook_.reset();
  process_stop_.set();
  deep_dive_stop_.set();
  for (auto& t : daemons_) t.join();
}

void LoggerRuntime::init_db() {
  try {
    store::create_table(options_.db_path, store::kEventsTable);
    log_.info("Database initialised successfully.");
  } catch (const std::exception& e) {
    log_.error("Failed to initialise database", e);
    throw;
  }
}

void LoggerRuntime::start_deep_dive_threads() {
  std::error_code ec;
  if (!std::filesystem::exists(options_.config_ini, ec)) {
    log_.info("Deep-dive threads skipped: config.ini not found in the data home.");
    return;
  }
  deepdive::SpawnLog spawn_log{[this](const std::string& m) { log_.info(m); },
                               [this](const std::string& m) { log_.error(m); }};
  deepdive::spawn_deep_dive_threads(options_.loader, module_context_, deep_dive_stop_, threads_,
                                    spawn_log, options_.module_health);
}

void LoggerRuntime::start_thread(const std::string& name, std::function<void()> body) {
  daemons_.emplace_back([name, body = std::move(body), this] {
    platform::set_current_thread_name(name);
    try {
      body();
    } catch (const std::exception& e) {
      log_.error("Thread " + name + " ended by a failure", e);
    } catch (...) {
      log_.error("Thread " + name + " ended by a failure");
    }
  });
}

void LoggerRuntime::watch_hooks() {
  while (!desktop_.clock().wait(process_stop_, HOOK_CHECK_SECONDS)) {
    for (const std::string& line : desktop_.hooks().maintain()) log_.warning(line);
  }
}

LoggerEnd LoggerRuntime::run() {
  log_.info("Korvel logger starting...");
  init_db();
  start_deep_dive_threads();
  if (options_.refresh_poll) {
    start_thread("reauth-poll", [this] { options_.refresh_poll(*this); });
    log_.info("Reauth state poll thread started (60s interval).");
  }
  capture_ = std::make_unique<BaseCapture>(desktop_.clock(), desktop_.focus(), desktop_.clipboard(),
                                           state_, log_, options_.db_path);
  start_thread("watch-focus", [this] { capture_->watch_focus(process_stop_); });
  start_thread("check-typing", [this] { capture_->check_typing_bursts(process_stop_); });
  start_thread("watch-clipboard", [this] { capture_->watch_clipboard(process_stop_); });
  mouse_hook_ =
      desktop_.hooks().hook_mouse([this](const platform::MouseEvent& e) { capture_->on_click(e); });
  keyboard_hook_ = desktop_.hooks().hook_keyboard(
      [this](const platform::InputStamp& at) { capture_->on_press(at); });
  start_thread("watch-hooks", [this] { watch_hooks(); });
  log_.info("Logging started. Right-click the tray icon to pause or quit.");
  tray_.create();
  if (options_.first_run_notice) options_.first_run_notice(*this);
  if (options_.stop_request) {
    start_thread("stop-request", [this] {
      while (!process_stop_.is_set()) {
        if (options_.stop_request(std::chrono::milliseconds(200))) {
          stop_on_request();
          return;
        }
      }
    });
  }
  desktop_.ready();
  if (options_.on_tray_created) options_.on_tray_created(*this);
  tray_.run();
  return stopped_by_request_ ? LoggerEnd::kStopRequest : LoggerEnd::kQuit;
}

void LoggerRuntime::stop_on_request() {
  stopped_by_request_ = true;
  deep_dive_stop_.set();
  threads_.join_in_order(desktop_.clock(), deepdive::QUIT_WAIT_PER_THREAD);
  log_.info("Korvel stopped by a stop request (installer or korvel-logger --stop).");
  if (auto* icon = tray_.icon()) icon->stop();
}

LoggerEnd run_logger(platform::Desktop& desktop, Log& log, const LoggerOptions& options) {
  auto runtime = std::make_unique<LoggerRuntime>(desktop, log, options);
  const LoggerEnd end = runtime->run();
  if (!runtime->deep_dive_threads().all_finished()) {
    // A module thread that outlived Quit still uses the runtime; it ends with the process.
    (void)runtime.release();
  }
  log.info("Korvel exited.");
  return end;
}

}  // namespace korvel::logger
