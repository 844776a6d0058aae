// How the sync reaches its two remote services and the local database: hosted-database
// upserts and selects, the vendor push with its retry policy, and one-query local reads.
// Every send returns a SendResult and never throws. Used from the run's one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/clock.h"
#include "core/json_text.h"
#include "platform/http_client.h"
#include "store/db.h"
#include "sync/console.h"
#include "sync/sync_config.h"

namespace korvel::sync {

struct SendResult {
  bool ok = false;
  std::int64_t count = 0;
  std::optional<std::string> error;  // absent on success

  static SendResult success(std::int64_t count) { return {true, count, std::nullopt}; }
  static SendResult failure(std::string error) { return {false, 0, std::move(error)}; }
};

// The session-refresh side effects of the push; the command wires the auth-state file in.
struct AuthHooks {
  std::function<void(const std::string& client_key, const std::string& machine_id)> record_failure;
  std::function<void()> clear;
};

// One dataset's send as the push phase makes it: the same value is sent or previewed.
struct Outgoing {
  enum class Road { vendor_push, hosted_upsert };
  Road road = Road::vendor_push;
  std::string target;  // push kind or hosted table
  core::Json rows = core::Json::array();
  bool delete_first = false;             // vendor push only
  std::vector<std::string> on_conflict;  // hosted upsert only
};

// A request exactly as it goes on the wire (headers left out: they carry the key).
struct WireRequest {
  std::string method;
  std::string url;
  std::string body;
};

inline constexpr double UPSERT_TIMEOUT = 30.0;
inline constexpr double SELECT_TIMEOUT = 15.0;
inline constexpr double PUSH_TIMEOUT = 60.0;
inline constexpr int PUSH_ATTEMPTS = 3;

class Transport {
 public:
  // Per-request limits in seconds.
  struct Timeouts {
    double upsert = UPSERT_TIMEOUT;
    double select = SELECT_TIMEOUT;
    double push = PUSH_TIMEOUT;
  };

  Transport(const SyncConfig& config, platform::HttpClient& http, core::Clock& clock,
            Console& console, AuthHooks auth);

  // Hosted-database table address.
  std::string sb_url(std::string_view table) const;
  // `rows`: one object or an array of objects.
  SendResult upsert(std::string_view table, const core::Json& rows,
                    const std::vector<std::string>& on_conflict = {});
  SendResult push_via_php(std::string_view kind, const core::Json& rows, bool delete_first = false);
  SendResult send(const Outgoing& outgoing);
  // What send() would put on the wire, or the result it would return without sending (nothing
  // to send, MACHINE_ID missing). Sends nothing.
  std::variant<WireRequest, SendResult> prepare(const Outgoing& outgoing);
  // The same POST up to three times while the failure is at connection level.
  platform::HttpResult post_with_retry(const std::string& url, const std::string& body,
                                       double timeout);
  // GET of this client's rows of `table` with the given columns.
  platform::HttpResult select(std::string_view table, const std::vector<std::string>& columns);
  std::string select_url(std::string_view table, const std::vector<std::string>& columns) const;

  // Rows as objects from column name to stored value; empty (after a printed line) on failure.
  std::vector<core::Json> load_local(std::string_view sql,
                                     const std::vector<store::Value>& params = {});
  // Runs `read` on its own connection to the local database; false (after the same printed
  // line) when opening or reading fails.
  bool read_local(const std::function<void(store::Connection&)>& read);
  bool table_exists(std::string_view table);

  void set_timeouts(const Timeouts& timeouts) { timeouts_ = timeouts; }

 private:
  std::vector<std::pair<std::string, std::string>> headers() const;
  SendResult send_upsert(const WireRequest& wire, size_t rows);
  SendResult send_push(const WireRequest& wire, size_t rows);

  const SyncConfig& config_;
  platform::HttpClient& http_;
  core::Clock& clock_;
  Console& console_;
  AuthHooks auth_;
  Timeouts timeouts_;
};

// Value conversions between the database and JSON rows.
core::Json json_of(const store::Value& value);
store::Value value_of(const core::Json& value);
// Truth of a stored or received value as a flag (0, 0.0, "", null and false are false).
bool truthy(const core::Json& value);
// The first `count` characters of `text`.
std::string first_chars(std::string_view text, size_t count);

}  // namespace korvel::sync
