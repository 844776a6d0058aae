// The session-refresh dialog: asks the consultancy's service to e-mail a refresh link, waits
// while the user opens it and shows the outcome. start_reauth_flow blocks the calling thread,
// which owns the window, until the window closes; the start, poll and close workers are
// background threads that never touch the window and hand every outcome to that thread
// through the window's posted-call queue.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/thread_annotations.h"
#include "platform/dialog.h"
#include "platform/http_client.h"
#include "refresh/reauth.h"

namespace korvel::refresh {

inline constexpr int WIDTH = 460;
inline constexpr int HEIGHT = 320;
inline constexpr double POLL_INTERVAL_SECONDS = 3;
inline constexpr double POLL_DEADLINE_SECONDS = 1800;

inline constexpr const char* DIALOG_TITLE = "Korvel — refresh session";
inline constexpr const char* START_FAILED_TEXT =
    "Couldn't send the refresh link. Check your connection and try again.";
inline constexpr const char* START_REJECTED_TEXT =
    "Couldn't send the refresh link. Please try again in a moment.";
inline constexpr const char* NO_TOKEN_TEXT =
    "Refresh started but no token returned. Please try again.";

enum class DialogState { initial, sending, sent, claimed, syncing, expired, error };

std::string_view state_name(DialogState state);
// The texts and buttons a state shows; `message` is the body of the error state.
platform::DialogContent state_content(DialogState state, const std::string& message = {});

// The service's answer body as a JSON object: an empty body is an empty object; anything else
// that is not an object is an error (described in `error`).
std::optional<core::Json> object_body(const platform::HttpResponse& response, std::string& error);

// What a flow needs from its process. Copied into every worker.
struct ReauthContext {
  platform::DialogToolkit* toolkit = nullptr;
  core::Clock* clock = nullptr;
  // The consultancy's service base, ending with a slash.
  std::string vendor_base_url;
  // One client per request: workers run on threads of their own.
  std::function<std::unique_ptr<platform::HttpClient>()> make_http;
  std::shared_ptr<AuthStateFile> auth_state;
  LogSink log;
  // "Sync now": starts a push in the background; empty means the next night's run catches up.
  std::function<void()> start_sync;
  // Runs a worker on a background thread named `name`; by default a detached thread, so
  // workers never hold the process up.
  std::function<void(const std::string& name, std::function<void()> body)> spawn;
};

class ReauthDialog : public std::enable_shared_from_this<ReauthDialog> {
 public:
  ReauthDialog(ReauthContext context, std::string client_key, std::string machine_id);

  // Builds the window in the initial state; throws when it cannot be made. Dialog thread.
  void open();
  // Serves the window until it is closed. Dialog thread.
  void run();

  // Dialog thread only.
  DialogState state() const { return state_; }
  void press_primary();
  // The secondary button and the close box.
  void press_secondary();

 private:
  void enter(DialogState state, const std::string& message = {});
  void post_enter(DialogState state, const std::string& message = {});
  void spawn(const std::string& name, std::function<void()> body);
  void log(LogLevel level, const std::string& line) const;

  void start_worker();
  void poll_worker();
  void close_worker();

  ReauthContext context_;
  const std::string client_key_;
  const std::string machine_id_;
  std::shared_ptr<platform::DialogWindow> window_;
  DialogState state_ = DialogState::initial;

  // Written by the start worker before it posts sent, cleared by the dialog thread only in
  // the expired and error states; the lock keeps the hand-over visible across threads.
  core::Mutex attempt_mutex_;
  std::optional<std::string> claim_token_ GUARDED_BY(attempt_mutex_);
  bool poll_thread_started_ GUARDED_BY(attempt_mutex_) = false;
};

// Finds a missing client key or machine id in the auth state, then runs the dialog on the
// calling thread until its window is closed. Never throws; failures go to the log.
void start_reauth_flow(const ReauthContext& context,
                       std::optional<std::string> client_key = std::nullopt,
                       std::optional<std::string> machine_id = std::nullopt);

}  // namespace korvel::refresh
