#include "logger/session_refresh.h"

#include <thread>

#include "config/install_layout.h"
#include "platform/background_process.h"
#include "platform/thread_name.h"

namespace korvel::logger {
namespace {

void run_on_thread(const std::function<void(const std::string&, std::function<void()>)>& spawn,
                   const std::string& name, std::function<void()> body) {
  if (spawn) {
    spawn(name, std::move(body));
    return;
  }
  std::thread([name, body = std::move(body)] {
    platform::set_current_thread_name(name);
    body();
  }).detach();
}

}  // namespace

bool LoggerPromptTray::exists() { return tray_.icon() != nullptr; }

void LoggerPromptTray::show_refresh_needed() {
  tray_.set_state(IconState::refresh_needed);
  tray_.set_title(TITLE_REFRESH);
  tray_.update_menu();
}

void LoggerPromptTray::show_normal(bool logging) {
  tray_.set_state(logging ? IconState::active : IconState::paused);
  tray_.set_title(logging ? TITLE_ACTIVE : TITLE_PAUSED);
  tray_.update_menu();
}

void LoggerPromptTray::notify(const std::string& title, const std::string& message) {
  tray_.notify(title, message);
}

std::filesystem::path sync_program_beside_executable() {
  const auto self = config::executable_path();
  // Same extension as this program: korvel-sync.exe on Windows.
  return self.parent_path() / ("korvel-sync" + self.extension().string());
}

refresh::LogSink reauth_log_sink(Log& log) {
  return [&log](refresh::LogLevel level, const std::string& line) {
    switch (level) {
      case refresh::LogLevel::debug:
        log.debug(line);
        break;
      case refresh::LogLevel::info:
        log.info(line);
        break;
      case refresh::LogLevel::warning:
        log.warning(line);
        break;
      case refresh::LogLevel::error:
        log.error(line);
        break;
    }
  };
}

void use_session_refresh(LoggerOptions& options, platform::Desktop& desktop, Log& log,
                         SessionRefreshSetup setup) {
  const refresh::LogSink sink = reauth_log_sink(log);
  auto state = std::make_shared<refresh::AuthStateFile>(setup.auth_state, desktop.clock(), sink);

  refresh::ReauthContext context;
  context.toolkit = &desktop.dialogs();
  context.clock = &desktop.clock();
  context.vendor_base_url = setup.vendor_base_url;
  context.make_http =
      setup.make_http ? setup.make_http : [] { return platform::make_http_client(); };
  context.auth_state = state;
  context.log = sink;
  context.spawn = setup.spawn;
  if (!setup.sync_program.empty()) {
    // The dialog promises that the dashboard catches up in the background: a push now.
    context.start_sync = [program = setup.sync_program, sink] {
      platform::start_background_process(program, {"--push"}, [sink](int status) {
        sink(refresh::LogLevel::info,
             "reauth: background sync finished with status " + std::to_string(status));
      });
      sink(refresh::LogLevel::info, "reauth: background sync started");
    };
  }

  options.refresh_poll = [state, sink](LoggerRuntime& runtime) {
    LoggerPromptTray tray(runtime.tray());
    CaptureState& capture = runtime.state();
    refresh::TrayPrompt prompt(
        tray, runtime.desktop().clock(), [state] { return state->needs_reauth_prompt(); },
        [&capture] { return capture.is_logging.load(); }, sink);
    prompt.run(runtime.process_stop());
  };
  options.refresh_item.visible = [state] { return state->needs_reauth_prompt(); };
  options.refresh_item.action = [context, spawn = setup.spawn] {
    run_on_thread(spawn, "reauth-dialog", [context] { refresh::start_reauth_flow(context); });
  };
}

}  // namespace korvel::logger
