#include "refresh/reauth_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

#include "core/text_file.h"
#include "platform/http_client.h"
#include "temp_dir.h"
#include "test_http_server.h"

namespace korvel::refresh {
namespace {

namespace fs = std::filesystem;
using korvel::testing::ReceivedRequest;
using korvel::testing::Reply;
using korvel::testing::TestHttpServer;
using platform::DialogContent;
using ::testing::HasSubstr;

// 2025-03-03T09:00:00Z
constexpr double kStart = 1740992400.0;
constexpr auto kPatience = std::chrono::seconds(20);

// A window that keeps every content it was shown and serves posted calls like a real one.
class FakeWindow : public platform::DialogWindow {
 public:
  explicit FakeWindow(platform::DialogLayout layout) : layout_(std::move(layout)) {
    shown_.push_back(layout_.content);
  }

  void show(const DialogContent& content) override {
    std::lock_guard lock(mutex_);
    shown_.push_back(content);
    cv_.notify_all();
  }
  void post(std::function<void()> call) override {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    calls_.push_back(std::move(call));
    cv_.notify_all();
  }
  void close() override {
    std::lock_guard lock(mutex_);
    closed_ = true;
    calls_.clear();
    cv_.notify_all();
  }
  void run() override {
    std::unique_lock lock(mutex_);
    while (!closed_) {
      cv_.wait(lock, [this] { return closed_ || !calls_.empty(); });
      while (!closed_ && !calls_.empty()) {
        auto call = std::move(calls_.front());
        calls_.pop_front();
        lock.unlock();
        call();
        lock.lock();
      }
    }
  }

  // What the user does: a click is handled on the dialog thread, like a window message.
  void click_primary() {
    post([this] {
      if (current().primary) layout_.on_primary();
    });
  }
  void click_secondary() {
    post([this] { layout_.on_secondary(); });
  }
  void click(std::function<void(const platform::DialogLayout&)> clicks) {
    post([this, clicks] { clicks(layout_); });
  }

  DialogContent current() const {
    std::lock_guard lock(mutex_);
    return shown_.back();
  }
  std::vector<DialogContent> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  // Waits until the window shows `headline`; returns what it shows then.
  DialogContent wait_for(const std::string& headline) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, kPatience, [&] { return shown_.back().headline == headline; });
    return shown_.back();
  }
  bool wait_closed() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kPatience, [this] { return closed_; });
  }
  const platform::DialogLayout& layout() const { return layout_; }

 private:
  platform::DialogLayout layout_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<DialogContent> shown_;
  std::deque<std::function<void()>> calls_;
  bool closed_ = false;
};

class FakeToolkit : public platform::DialogToolkit {
 public:
  std::shared_ptr<platform::DialogWindow> create(const platform::DialogLayout& layout) override {
    if (fail) throw std::runtime_error("no display");
    auto window = std::make_shared<FakeWindow>(layout);
    std::lock_guard lock(mutex_);
    windows_.push_back(window);
    cv_.notify_all();
    return window;
  }
  // Waits for the window after the first `before`.
  std::shared_ptr<FakeWindow> wait_window(size_t before) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, kPatience, [&] { return windows_.size() > before; });
    return windows_.size() > before ? windows_.back() : nullptr;
  }
  size_t windows() {
    std::lock_guard lock(mutex_);
    return windows_.size();
  }
  bool fail = false;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::shared_ptr<FakeWindow>> windows_;
};

// The refresh endpoint of the consultancy's service, answering by test-set rules.
struct Endpoint {
  std::mutex mutex;
  std::condition_variable cv;
  std::function<Reply(const ReceivedRequest&)> on_start = [](const ReceivedRequest&) {
    return Reply::json(200, R"({"ok": true, "claim_token": "tok-1"})");
  };
  std::function<Reply(int)> on_check = [](int) {
    return Reply::json(200, R"({"status": "pending"})");
  };
  int checks = 0;

  Reply handle(const ReceivedRequest& r) {
    if (r.target.find("action=start") != std::string::npos) return on_start(r);
    int n;
    {
      std::lock_guard lock(mutex);
      n = ++checks;
    }
    return on_check(n);
  }
};

class DialogFlow : public ::testing::Test {
 protected:
  DialogFlow()
      : dir_(::korvel::testing::make_unique_temp_dir("korvel-dialog")),
        clock_(kStart),
        server_([this](const ReceivedRequest& r) { return endpoint_.handle(r); }) {
    state_ = std::make_shared<AuthStateFile>(
        dir_ / "Korvel" / "auth_state.json", clock_,
        [this](LogLevel level, const std::string& line) { record(level, line); });
    context_.toolkit = &toolkit_;
    context_.clock = &clock_;
    context_.vendor_base_url = server_.url("/");
    context_.make_http = [] { return platform::make_http_client(); };
    context_.auth_state = state_;
    context_.log = [this](LogLevel level, const std::string& line) { record(level, line); };
    context_.start_sync = [this] { ++syncs_; };
    context_.spawn = [this](const std::string& name, std::function<void()> body) {
      std::lock_guard lock(threads_mutex_);
      thread_names_.push_back(name);
      threads_.emplace_back(std::move(body));
    };
  }
  ~DialogFlow() override {
    join_workers();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void record(LogLevel level, const std::string& line) {
    std::lock_guard lock(log_mutex_);
    log_.push_back({level, line});
  }
  std::vector<std::string> lines(LogLevel level) {
    std::lock_guard lock(log_mutex_);
    std::vector<std::string> out;
    for (const auto& [l, line] : log_) {
      if (l == level) out.push_back(line);
    }
    return out;
  }

  // A rejected push on record, as the nightly run leaves it.
  void rejected() { state_->record_auth_failure("acme", "M1"); }

  // Opens the dialog on a thread of its own, as the tray does.
  std::shared_ptr<FakeWindow> open() {
    const size_t before = toolkit_.windows();
    flow_ = std::thread([this] { start_reauth_flow(context_); });
    return toolkit_.wait_window(before);
  }
  void finish() {
    if (flow_.joinable()) flow_.join();
  }
  void join_workers() {
    finish();
    for (;;) {
      std::thread t;
      {
        std::lock_guard lock(threads_mutex_);
        if (threads_.empty()) return;
        t = std::move(threads_.front());
        threads_.erase(threads_.begin());
      }
      t.join();
    }
  }
  std::optional<std::string> snooze_until() {
    const core::Json s = state_->check_state();
    auto it = s.find("snooze_until");
    if (it == s.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  }

  fs::path dir_;
  core::FakeClock clock_;
  Endpoint endpoint_;
  TestHttpServer server_;
  FakeToolkit toolkit_;
  std::shared_ptr<AuthStateFile> state_;
  ReauthContext context_;
  std::atomic<int> syncs_{0};
  std::thread flow_;
  std::mutex threads_mutex_;
  std::vector<std::thread> threads_;
  std::vector<std::string> thread_names_;
  std::mutex log_mutex_;
  std::vector<std::pair<LogLevel, std::string>> log_;
};

void expect_initial(const DialogContent& c) {
  EXPECT_EQ(c.eyebrow, "QUICK REFRESH");
  EXPECT_EQ(c.headline, "Refresh your Korvel session");
  EXPECT_EQ(c.body,
            "Looks like your Korvel session timed out. We'll send a quick refresh link to the "
            "email you signed up with so you can pick up where you left off.");
  EXPECT_EQ(c.primary, std::optional<std::string>("Send refresh link"));
  EXPECT_EQ(c.secondary, "Cancel");
}

TEST(DialogStates, EachStateShowsItsTextsAndButtons) {
  struct Row {
    DialogState state;
    const char* eyebrow;
    const char* headline;
    std::optional<std::string> primary;
    const char* secondary;
  };
  const Row rows[] = {
      {DialogState::initial, "QUICK REFRESH", "Refresh your Korvel session", "Send refresh link",
       "Cancel"},
      {DialogState::sending, "SENDING", "Sending refresh link…", std::nullopt, "Close"},
      {DialogState::sent, "SENT", "Check your inbox", std::nullopt, "Close"},
      {DialogState::claimed, "REFRESHED", "You're all set.", "Sync now", "Close"},
      {DialogState::syncing, "SYNCING", "Syncing your data…", std::nullopt, "Close"},
      {DialogState::expired, "LINK EXPIRED", "That refresh link expired.", "Send a new link",
       "Close"},
      {DialogState::error, "QUICK REFRESH", "Try again in a moment", "Try again", "Close"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(state_name(row.state)));
    const DialogContent c = state_content(row.state, "the message");
    EXPECT_EQ(c.eyebrow, row.eyebrow);
    EXPECT_EQ(c.headline, row.headline);
    EXPECT_EQ(c.primary, row.primary);
    EXPECT_EQ(c.secondary, row.secondary);
  }
  EXPECT_EQ(state_content(DialogState::error, "the message").body, "the message");
  EXPECT_EQ(state_content(DialogState::sent).body,
            "We've sent a refresh link to the email you signed up with. Click the link inside, "
            "then come back here — this window will update automatically once you do.");
  EXPECT_EQ(state_content(DialogState::syncing).body,
            "Pulling the latest data into your Korvel dashboard. You can close this window — "
            "it'll keep going in the background.");
}

TEST_F(DialogFlow, LinkSentClaimedAndSyncNowClosesWithoutSnooze) {
  rejected();
  endpoint_.on_start = [](const ReceivedRequest&) {
    return Reply::json(200, R"({"ok": true, "claim_token": "tok&admin=1 #x"})");
  };
  endpoint_.on_check = [](int n) {
    return Reply::json(200, n < 3 ? R"({"status": "pending"})" : R"({"status": "claimed"})");
  };
  auto window = open();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->layout().title, "Korvel — refresh session");
  EXPECT_EQ(window->layout().width, 460);
  EXPECT_EQ(window->layout().height, 320);
  expect_initial(window->current());

  const core::MonotonicTime sent_at = clock_.monotonic_time();
  window->click_primary();
  const DialogContent claimed = window->wait_for("You're all set.");
  EXPECT_EQ(claimed.primary, std::optional<std::string>("Sync now"));
  EXPECT_FALSE(fs::exists(state_->path()));
  // Three checks, 3 seconds apart, the first 3 seconds after the link was sent.
  EXPECT_DOUBLE_EQ(clock_.monotonic_time() - sent_at, 9.0);

  std::vector<std::string> headlines;
  for (const auto& c : window->shown()) headlines.push_back(c.headline);
  EXPECT_EQ(headlines,
            (std::vector<std::string>{"Refresh your Korvel session", "Sending refresh link…",
                                      "Check your inbox", "You're all set."}));

  // A new rejection arriving now must not be snoozed by closing after the claim.
  rejected();
  window->click_primary();
  ASSERT_TRUE(window->wait_closed());
  finish();
  EXPECT_EQ(window->current().headline, "Syncing your data…");
  EXPECT_EQ(syncs_.load(), 1);
  EXPECT_FALSE(snooze_until());

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/reauth_start.php?action=start");
  EXPECT_EQ(requests[0].body, R"({"client_key": "acme", "machine_id": "M1"})");
  EXPECT_THAT(requests[0].header("content-type"), HasSubstr("application/json"));
  for (size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "GET");
    EXPECT_EQ(requests[i].target, "/api/reauth_start.php?action=check&t=tok%26admin%3D1%20%23x");
  }
  join_workers();
  EXPECT_THAT(thread_names_,
              ::testing::ElementsAre("reauth-start", "reauth-poll-claim", "reauth-close"));
  EXPECT_THAT(lines(LogLevel::info),
              ::testing::Contains("reauth: auth state cleared after successful sync"));
}

TEST_F(DialogFlow, StartAnswersThatEndInTheErrorState) {
  struct Row {
    const char* name;
    Reply reply;
    const char* body;
    const char* warning;  // start of the logged warning
  };
  const Row rows[] = {
      {"ok without a token", Reply::json(200, R"({"ok": true})"), NO_TOKEN_TEXT, nullptr},
      {"ok with an empty token", Reply::json(200, R"({"ok": true, "claim_token": ""})"),
       NO_TOKEN_TEXT, nullptr},
      {"ok false, no message, no error", Reply::json(200, R"({"ok": false})"), START_REJECTED_TEXT,
       "reauth: start API rejected: unknown — "},
      {"empty body", Reply::json(200, ""), START_REJECTED_TEXT,
       "reauth: start API rejected: unknown — "},
      {"service's own message",
       Reply::json(409, R"({"ok": false, "error": "no_email", "message": "No address on file."})"),
       "No address on file.", "reauth: start API rejected: no_email — No address on file."},
      {"not JSON", Reply::json(502, "<html>Bad gateway</html>"), START_FAILED_TEXT,
       "reauth: start API call failed: "},
      {"JSON but not an object", Reply::json(200, "[true]"), START_FAILED_TEXT,
       "reauth: start API call failed: "},
      {"connection dropped", Reply::reset(), START_FAILED_TEXT, "reauth: start API call failed: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    rejected();
    endpoint_.on_start = [&row](const ReceivedRequest&) { return row.reply; };
    const size_t warnings_before = lines(LogLevel::warning).size();
    auto window = open();
    ASSERT_TRUE(window);
    window->click_primary();
    const DialogContent error = window->wait_for("Try again in a moment");
    EXPECT_EQ(error.eyebrow, "QUICK REFRESH");
    EXPECT_EQ(error.body, row.body);
    EXPECT_EQ(error.primary, std::optional<std::string>("Try again"));
    EXPECT_EQ(error.secondary, "Close");
    const auto warnings = lines(LogLevel::warning);
    if (row.warning) {
      ASSERT_EQ(warnings.size(), warnings_before + 1);
      EXPECT_THAT(warnings.back(), ::testing::StartsWith(row.warning));
    } else {
      EXPECT_EQ(warnings.size(), warnings_before);
    }

    // "Try again" shows the initial texts and sends nothing by itself.
    const size_t requests = server_.request_count();
    window->click_primary();
    expect_initial(window->wait_for("Refresh your Korvel session"));
    EXPECT_EQ(server_.request_count(), requests);

    // Cancel snoozes the prompt for 24 hours.
    window->click_secondary();
    ASSERT_TRUE(window->wait_closed());
    join_workers();
    EXPECT_EQ(snooze_until(), "2025-03-04T09:00:00Z");
    state_->clear_auth_state();
  }
  EXPECT_EQ(endpoint_.checks, 0);
}

TEST_F(DialogFlow, ServerErrorStatusWithAValidAnswerProceedsToSent) {
  rejected();
  endpoint_.on_start = [](const ReceivedRequest&) {
    return Reply::json(500, R"({"ok": true, "claim_token": "tok-500"})");
  };
  endpoint_.on_check = [](int) { return Reply::json(200, R"({"status": "expired"})"); };
  auto window = open();
  window->click_primary();
  // The service said the link lapsed: expired, and "Send a new link" starts over.
  const DialogContent expired = window->wait_for("That refresh link expired.");
  EXPECT_EQ(expired.body, "Refresh links last 30 minutes. Click below to send a new one.");
  // The sent state came first; read from the history, as the first poll may already be done.
  const auto shown = window->shown();
  const auto sent = std::find_if(shown.begin(), shown.end(), [](const DialogContent& c) {
    return c.headline == "Check your inbox";
  });
  ASSERT_NE(sent, shown.end());
  EXPECT_EQ(sent->eyebrow, "SENT");
  window->click_primary();
  expect_initial(window->wait_for("Refresh your Korvel session"));
  window->click_secondary();
  ASSERT_TRUE(window->wait_closed());
  join_workers();
  EXPECT_EQ(endpoint_.checks, 1);
}

TEST_F(DialogFlow, HalfAnHourWithoutAClaimEndsExpired) {
  rejected();
  // Still waiting, in every way the service or the network can say it.
  endpoint_.on_check = [](int n) {
    switch (n % 4) {
      case 0:
        return Reply::json(200, R"({"status": "pending"})");
      case 1:
        return Reply::json(500, "Internal error");
      case 2:
        return Reply::json(200, R"({"state": "claimed"})");
      default:
        return Reply::json(200, "");
    }
  };
  auto window = open();
  const core::MonotonicTime start = clock_.monotonic_time();
  window->click_primary();
  window->wait_for("That refresh link expired.");
  EXPECT_DOUBLE_EQ(clock_.monotonic_time() - start, POLL_DEADLINE_SECONDS);
  EXPECT_EQ(endpoint_.checks, 600);
  EXPECT_TRUE(fs::exists(state_->path()));
  // Non-JSON answers are logged below the log's threshold only.
  EXPECT_THAT(lines(LogLevel::debug),
              ::testing::Contains(HasSubstr("reauth: poll request failed (will retry): ")));
  EXPECT_TRUE(lines(LogLevel::warning).empty());

  window->click_primary();
  expect_initial(window->wait_for("Refresh your Korvel session"));
  window->click_secondary();
  ASSERT_TRUE(window->wait_closed());
  join_workers();
  EXPECT_EQ(snooze_until(), "2025-03-04T09:30:00Z");
}

// The half hour is measured on the monotonic clock: a time-service correction during the
// wait neither ends it at once nor stretches it by a day.
TEST_F(DialogFlow, AWallClockStepNeitherEndsNorStretchesTheHalfHour) {
  rejected();
  endpoint_.on_check = [this](int n) {
    if (n == 2) clock_.set(clock_.now() + 86400);
    if (n == 300) clock_.set(clock_.now() - 2 * 86400);
    return Reply::json(200, R"({"status": "pending"})");
  };
  auto window = open();
  const core::MonotonicTime start = clock_.monotonic_time();
  window->click_primary();
  window->wait_for("That refresh link expired.");
  EXPECT_DOUBLE_EQ(clock_.monotonic_time() - start, POLL_DEADLINE_SECONDS);
  EXPECT_EQ(endpoint_.checks, 600);
  window->click_primary();
  expect_initial(window->wait_for("Refresh your Korvel session"));
  window->click_secondary();
  ASSERT_TRUE(window->wait_closed());
  join_workers();
}

TEST_F(DialogFlow, ClosingWhileSentStillClearsTheStateOnTheClaim) {
  rejected();
  std::mutex m;
  std::condition_variable cv;
  bool link_opened = false;
  endpoint_.on_check = [&](int) {
    std::unique_lock lock(m);
    cv.wait_for(lock, kPatience, [&] { return link_opened; });
    return Reply::json(200, R"({"status": "claimed"})");
  };
  auto window = open();
  window->click_primary();
  window->wait_for("Check your inbox");
  window->click_secondary();
  ASSERT_TRUE(window->wait_closed());
  finish();
  // 24 hours from the close, which came at or just after the poll's first wait began.
  const auto until = snooze_until();
  ASSERT_TRUE(until);
  EXPECT_THAT(*until, ::testing::AnyOf("2025-03-04T09:00:00Z", "2025-03-04T09:00:01Z",
                                       "2025-03-04T09:00:02Z", "2025-03-04T09:00:03Z"));
  EXPECT_FALSE(state_->needs_reauth_prompt());
  {
    std::lock_guard lock(m);
    link_opened = true;
  }
  cv.notify_all();
  join_workers();
  // The snooze went with the file; the closed window showed nothing more.
  EXPECT_FALSE(fs::exists(state_->path()));
  EXPECT_EQ(window->current().headline, "Check your inbox");
}

TEST_F(DialogFlow, ClosingWhileClaimedOrSyncingSetsNoSnooze) {
  for (const bool sync_first : {false, true}) {
    SCOPED_TRACE(sync_first ? "syncing" : "claimed");
    rejected();
    endpoint_.on_check = [](int) { return Reply::json(200, R"({"status": "claimed"})"); };
    auto window = open();
    window->click_primary();
    window->wait_for("You're all set.");
    rejected();  // a later rejection: its prompt must stay
    window->click([sync_first](const platform::DialogLayout& layout) {
      if (sync_first) layout.on_primary();
      layout.on_secondary();
    });
    ASSERT_TRUE(window->wait_closed());
    join_workers();
    EXPECT_EQ(window->current().headline, sync_first ? "Syncing your data…" : "You're all set.");
    EXPECT_FALSE(snooze_until());
    EXPECT_TRUE(state_->needs_reauth_prompt());
    state_->clear_auth_state();
  }
  EXPECT_EQ(syncs_.load(), 1);
}

TEST_F(DialogFlow, WithoutKeyOrMachineNoWindowOpens) {
  start_reauth_flow(context_);
  EXPECT_EQ(toolkit_.windows(), 0u);
  EXPECT_THAT(
      lines(LogLevel::warning),
      ::testing::ElementsAre("reauth: start_reauth_flow called with no client_key/machine_id"));
  // Values handed in need no state file.
  toolkit_.fail = true;
  start_reauth_flow(context_, "acme", "M1");
  EXPECT_THAT(lines(LogLevel::error), ::testing::ElementsAre("reauth: dialog crashed: no display"));
}

}  // namespace
}  // namespace korvel::refresh
