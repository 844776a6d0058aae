// A sync agent wired to a temporary data home, a fake clock, a temporary auth-state file and
// an in-test server standing in for both remote services.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>

#include "core/clock.h"
#include "core/json_text.h"
#include "core/text_file.h"
#include "platform/http_client.h"
#include "refresh/reauth.h"
#include "store/db.h"
#include "store/schema.h"
#include "sync/sync_agent.h"
#include "temp_dir.h"
#include "test_http_server.h"

namespace korvel::sync {

using testing::ReceivedRequest;
using testing::Reply;

// 2025-03-03T12:00:00Z; local time is UTC in these tests.
constexpr double kNow = 1741003200.0;

class SyncFixture : public ::testing::Test {
 protected:
  SyncFixture()
      : home_(::korvel::testing::make_unique_temp_dir("korvel-sync")),
        clock_(kNow),
        auth_(home_ / "appdata" / "Korvel" / "auth_state.json", clock_, nullptr),
        server_([this](const ReceivedRequest& r) { return route(r); }) {
    std::filesystem::create_directories(home_);
    config_.home = home_;
    config_.db_path = core::path_to_utf8(home_ / "korvel.db");
    config_.supabase_url = server_.url("");
    config_.supabase_anon_key = "pk-test";
    config_.client_key = "acme";
    config_.client_name = "Acme Ltd";
    config_.industry = "Finance";
    config_.staff_role = "Clerk";
    config_.company_size = "50";
    config_.tools_used = "Excel";
    config_.main_tasks = "Invoices";
    config_.role_description = "Accounts payable";
    config_.audit_mode = "initial";
    config_.vendor_base_url = server_.url("/");
    config_.machine_id = "PC-01";
    config_.app_version = "3.0.0";
    clock_.on_sleep([this](double s) { waits_.push_back(s); });
  }

  ~SyncFixture() override {
    agent_.reset();
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

  SyncAgent& agent() {
    if (!agent_) {
      http_ = platform::make_http_client();
      agent_ =
          std::make_unique<SyncAgent>(config_, *http_, clock_, out_,
                                      AuthHooks{[this](const std::string& k, const std::string& m) {
                                                  auth_.record_auth_failure(k, m);
                                                },
                                                [this] { auth_.clear_auth_state(); }});
    }
    return *agent_;
  }

  // Answers by method and path; tests replace `handler` before the agent sends.
  Reply route(const ReceivedRequest& r) {
    std::function<std::optional<Reply>(const ReceivedRequest&)> h;
    {
      std::lock_guard lock(mutex_);
      h = handler;
    }
    if (h) {
      if (auto reply = h(r)) return *reply;
    }
    if (r.method == "GET") return Reply::json(200, "[]");
    if (r.target.rfind("/rest/v1/", 0) == 0) return Reply::json(201, "");
    return Reply::json(200, "{}");
  }

  void set_handler(std::function<std::optional<Reply>(const ReceivedRequest&)> h) {
    std::lock_guard lock(mutex_);
    handler = std::move(h);
  }

  // Requests to the push endpoint with their parsed bodies, optionally of one kind.
  std::vector<core::Json> pushes(const std::string& kind = "") const {
    std::vector<core::Json> out;
    for (const auto& r : server_.requests()) {
      if (r.target != "/api/sync_push.php") continue;
      auto body = core::parse_json(r.body);
      if (!body) continue;
      if (kind.empty() || (*body)["kind"] == kind) out.push_back(*body);
    }
    return out;
  }
  std::vector<ReceivedRequest> requests_to(const std::string& prefix) const {
    std::vector<ReceivedRequest> out;
    for (const auto& r : server_.requests()) {
      if (r.target.rfind(prefix, 0) == 0) out.push_back(r);
    }
    return out;
  }

  void create(const store::TableSchema& table) { store::create_table(config_.db_path, table); }
  void sql(const std::string& statement, const std::vector<store::Value>& params = {}) {
    store::execute(config_.db_path, statement, params);
  }
  void event(const std::string& timestamp, const std::string& type, const store::Value& app) {
    create(store::kEventsTable);
    sql("INSERT INTO events (timestamp, event_type, app_name, window_title, detail) "
        "VALUES (?, ?, ?, '', '')",
        {timestamp, type, app});
  }
  void focus(const std::string& timestamp, const store::Value& app) {
    event(timestamp, "app_focus", app);
  }
  void create_deep_dive_config() { sql(std::string(store::kDeepDiveConfigTable.create_sql)); }

  std::string output() const { return out_.str(); }
  std::vector<std::string> output_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out_.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::filesystem::path home_;
  core::FakeClock clock_;
  refresh::AuthStateFile auth_;
  std::vector<double> waits_;
  SyncConfig config_;
  std::ostringstream out_;
  std::mutex mutex_;
  std::function<std::optional<Reply>(const ReceivedRequest&)> handler;
  testing::TestHttpServer server_;
  std::unique_ptr<platform::HttpClient> http_;
  std::unique_ptr<SyncAgent> agent_;
};

}  // namespace korvel::sync
