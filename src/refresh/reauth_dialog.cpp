#include "refresh/reauth_dialog.h"

#include <array>
#include <thread>

#include "core/json_text.h"
#include "core/percent_encode.h"
#include "platform/thread_name.h"

namespace korvel::refresh {
namespace {

constexpr double START_TIMEOUT_SECONDS = 15;
constexpr double CHECK_TIMEOUT_SECONDS = 10;
constexpr double CLOSE_DELAY_SECONDS = 0.5;

struct StateTexts {
  const char* eyebrow;
  const char* headline;
  const char* body;
  const char* primary;  // nullptr: hidden
  const char* secondary;
};

// In the order of DialogState.
constexpr std::array<StateTexts, 7> kTexts = {{
    {"QUICK REFRESH", "Refresh your Korvel session",
     "Looks like your Korvel session timed out. We'll send a quick refresh link to the email "
     "you signed up with so you can pick up where you left off.",
     "Send refresh link", "Cancel"},
    {"SENDING", "Sending refresh link…",
     "Hang on a second while we send the refresh link to your inbox.", nullptr, "Close"},
    {"SENT", "Check your inbox",
     "We've sent a refresh link to the email you signed up with. Click the link inside, then "
     "come back here — this window will update automatically once you do.",
     nullptr, "Close"},
    {"REFRESHED", "You're all set.",
     "Your Korvel session is refreshed. Click below to catch your dashboard up right now, or "
     "close this window and it'll catch up on the next sync.",
     "Sync now", "Close"},
    {"SYNCING", "Syncing your data…",
     "Pulling the latest data into your Korvel dashboard. You can close this window — it'll "
     "keep going in the background.",
     nullptr, "Close"},
    {"LINK EXPIRED", "That refresh link expired.",
     "Refresh links last 30 minutes. Click below to send a new one.", "Send a new link", "Close"},
    {"QUICK REFRESH", "Try again in a moment", nullptr, "Try again", "Close"},
}};

std::string endpoint(const ReauthContext& context) {
  return context.vendor_base_url + "api/reauth_start.php";
}

// A text member, or nullopt when it is missing or not a text.
std::optional<std::string> text_member(const core::Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<core::Json> object_body(const platform::HttpResponse& response, std::string& error) {
  if (response.body.empty()) return core::Json::object();
  auto parsed = core::parse_json(response.body);
  if (!parsed) {
    error = "HTTP " + std::to_string(response.status) + ": the answer is not JSON";
    return std::nullopt;
  }
  if (!parsed->is_object()) {
    error = "HTTP " + std::to_string(response.status) + ": the answer is not a JSON object";
    return std::nullopt;
  }
  return parsed;
}

std::string_view state_name(DialogState state) {
  switch (state) {
    case DialogState::initial:
      return "initial";
    case DialogState::sending:
      return "sending";
    case DialogState::sent:
      return "sent";
    case DialogState::claimed:
      return "claimed";
    case DialogState::syncing:
      return "syncing";
    case DialogState::expired:
      return "expired";
    case DialogState::error:
      return "error";
  }
  return "?";
}

platform::DialogContent state_content(DialogState state, const std::string& message) {
  const StateTexts& t = kTexts[static_cast<size_t>(state)];
  platform::DialogContent c;
  c.eyebrow = t.eyebrow;
  c.headline = t.headline;
  c.body = t.body ? t.body : message;
  if (t.primary) c.primary = t.primary;
  c.secondary = t.secondary;
  return c;
}

ReauthDialog::ReauthDialog(ReauthContext context, std::string client_key, std::string machine_id)
    : context_(std::move(context)),
      client_key_(std::move(client_key)),
      machine_id_(std::move(machine_id)) {}

void ReauthDialog::log(LogLevel level, const std::string& line) const {
  if (!context_.log) return;
  try {
    context_.log(level, line);
  } catch (...) {
  }
}

void ReauthDialog::open() {
  platform::DialogLayout layout;
  layout.title = DIALOG_TITLE;
  layout.width = WIDTH;
  layout.height = HEIGHT;
  layout.content = state_content(DialogState::initial);
  // The window lives inside this object and calls back only from run() on this thread.
  layout.on_primary = [this] { press_primary(); };
  layout.on_secondary = [this] { press_secondary(); };
  state_ = DialogState::initial;
  window_ = context_.toolkit->create(layout);
}

void ReauthDialog::run() { window_->run(); }

void ReauthDialog::enter(DialogState state, const std::string& message) {
  state_ = state;
  window_->show(state_content(state, message));
}

void ReauthDialog::post_enter(DialogState state, const std::string& message) {
  // Holding the dialog keeps it alive for the call; a closed window drops the call.
  window_->post([self = shared_from_this(), state, message] { self->enter(state, message); });
}

void ReauthDialog::spawn(const std::string& name, std::function<void()> body) {
  auto guarded = [self = shared_from_this(), name, body = std::move(body)] {
    try {
      body();
    } catch (const std::exception& e) {
      self->log(LogLevel::error, "reauth: " + name + " failed: " + e.what());
    } catch (...) {
      self->log(LogLevel::error, "reauth: " + name + " failed");
    }
  };
  if (context_.spawn) {
    context_.spawn(name, std::move(guarded));
    return;
  }
  std::thread([name, guarded = std::move(guarded)] {
    platform::set_current_thread_name(name);
    guarded();
  }).detach();
}

void ReauthDialog::press_primary() {
  switch (state_) {
    case DialogState::initial:
      enter(DialogState::sending);
      spawn("reauth-start", [self = shared_from_this()] { self->start_worker(); });
      break;
    case DialogState::claimed:
      enter(DialogState::syncing);
      spawn("reauth-close", [self = shared_from_this()] { self->close_worker(); });
      if (context_.start_sync) {
        try {
          context_.start_sync();
        } catch (const std::exception& e) {
          log(LogLevel::warning, std::string("reauth: could not start the sync: ") + e.what());
        }
      }
      break;
    case DialogState::expired:
    case DialogState::error: {
      {
        core::MutexLock lock(attempt_mutex_);
        claim_token_.reset();
        poll_thread_started_ = false;
      }
      enter(DialogState::initial);
      break;
    }
    default:
      break;
  }
}

void ReauthDialog::press_secondary() {
  switch (state_) {
    case DialogState::initial:
    case DialogState::sending:
    case DialogState::sent:
    case DialogState::expired:
    case DialogState::error:
      try {
        context_.auth_state->snooze();
      } catch (...) {
        // Closing must not depend on the snooze.
      }
      break;
    default:
      break;
  }
  window_->close();
}

void ReauthDialog::start_worker() {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = endpoint(context_) + "?action=start";
  request.headers = {{"Content-Type", "application/json"}};
  core::Json payload = core::Json::object();
  payload["client_key"] = client_key_;
  payload["machine_id"] = machine_id_;
  request.body = core::dumps(payload);
  request.timeout(START_TIMEOUT_SECONDS);

  // Only the body counts: the service may answer a sent link with any status.
  std::optional<core::Json> answer;
  std::string failure;
  {
    auto http = context_.make_http();
    const platform::HttpResult result = http->send(request);
    if (const auto* error = std::get_if<platform::TransportError>(&result)) {
      failure = error->description;
    } else {
      answer = object_body(std::get<platform::HttpResponse>(result), failure);
    }
  }
  if (!answer) {
    log(LogLevel::warning, "reauth: start API call failed: " + failure);
    post_enter(DialogState::error, START_FAILED_TEXT);
    return;
  }
  auto ok = answer->find("ok");
  if (ok == answer->end() || !ok->is_boolean() || !ok->get<bool>()) {
    const auto message = text_member(*answer, "message");
    log(LogLevel::warning,
        "reauth: start API rejected: " + text_member(*answer, "error").value_or("unknown") + " — " +
            message.value_or(""));
    post_enter(DialogState::error,
               message && !message->empty() ? *message : std::string(START_REJECTED_TEXT));
    return;
  }
  const auto token = text_member(*answer, "claim_token");
  bool start_poll = false;
  {
    core::MutexLock lock(attempt_mutex_);
    claim_token_ = token;
    if (token && !token->empty() && !poll_thread_started_) {
      poll_thread_started_ = true;
      start_poll = true;
    }
  }
  if (!token || token->empty()) {
    post_enter(DialogState::error, NO_TOKEN_TEXT);
    return;
  }
  post_enter(DialogState::sent);
  if (start_poll) spawn("reauth-poll-claim", [self = shared_from_this()] { self->poll_worker(); });
}

void ReauthDialog::poll_worker() {
  std::string token;
  {
    core::MutexLock lock(attempt_mutex_);
    token = claim_token_.value_or("");
  }
  core::Clock& clock = *context_.clock;
  auto http = context_.make_http();
  platform::HttpRequest request;
  request.url = endpoint(context_) + "?action=check&t=" + core::percent_encode(token);
  request.timeout(CHECK_TIMEOUT_SECONDS);

  const core::MonotonicTime deadline = clock.monotonic_time() + POLL_DEADLINE_SECONDS;
  while (clock.monotonic_time() < deadline) {
    clock.sleep_for(POLL_INTERVAL_SECONDS);
    const platform::HttpResult result = http->send(request);
    std::string failure;
    std::optional<core::Json> answer;
    if (const auto* error = std::get_if<platform::TransportError>(&result)) {
      failure = error->description;
    } else {
      answer = object_body(std::get<platform::HttpResponse>(result), failure);
    }
    if (!answer) {
      log(LogLevel::debug, "reauth: poll request failed (will retry): " + failure);
      continue;
    }
    const std::string status = text_member(*answer, "status").value_or("");
    if (status == "claimed") {
      context_.auth_state->clear_auth_state();
      post_enter(DialogState::claimed);
      return;
    }
    if (status == "expired") {
      post_enter(DialogState::expired);
      return;
    }
  }
  post_enter(DialogState::expired);
}

void ReauthDialog::close_worker() {
  context_.clock->sleep_for(CLOSE_DELAY_SECONDS);
  window_->post([self = shared_from_this()] { self->window_->close(); });
}

void start_reauth_flow(const ReauthContext& context, std::optional<std::string> client_key,
                       std::optional<std::string> machine_id) {
  auto log = [&context](LogLevel level, const std::string& line) {
    if (!context.log) return;
    try {
      context.log(level, line);
    } catch (...) {
    }
  };
  try {
    if (!client_key || client_key->empty() || !machine_id || machine_id->empty()) {
      const core::Json state = context.auth_state->check_state();
      if (!client_key || client_key->empty()) client_key = text_member(state, "client_key");
      if (!machine_id || machine_id->empty()) machine_id = text_member(state, "machine_id");
    }
    if (!client_key || client_key->empty() || !machine_id || machine_id->empty()) {
      log(LogLevel::warning, "reauth: start_reauth_flow called with no client_key/machine_id");
      return;
    }
    auto dialog = std::make_shared<ReauthDialog>(context, *client_key, *machine_id);
    try {
      dialog->open();
    } catch (const std::exception& e) {
      log(LogLevel::error, std::string("reauth: dialog crashed: ") + e.what());
      return;
    }
    try {
      dialog->run();
    } catch (const std::exception& e) {
      log(LogLevel::error, std::string("reauth: dialog mainloop crashed: ") + e.what());
    }
  } catch (const std::exception& e) {
    log(LogLevel::error, std::string("reauth: dialog crashed: ") + e.what());
  } catch (...) {
    log(LogLevel::error, "reauth: dialog crashed: unknown failure");
  }
}

}  // namespace korvel::refresh
