// Slows password and code guessing: after a few failed sign-ins an account tried from one
// network address, and separately that address, must wait before the next try, the wait
// doubling with each failure up to a cap. An account is counted per address, so a stranger
// elsewhere cannot lock its owner out by failing on purpose.
// Memory is bounded: each table keeps at most `max_entries`, forgetting the stalest first.
// Any thread may call; times are monotonic readings of the caller's clock.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

#include "src/core/clock.h"
#include "src/core/thread_annotations.h"

namespace korvel::cloud::accounts {

class SignInThrottle {
 public:
  // Failures allowed before waits begin: an office behind one address gets more.
  static constexpr int FREE_ACCOUNT_FAILURES = 3;
  static constexpr int FREE_ADDRESS_FAILURES = 10;
  static constexpr double MAX_WAIT_SECONDS = 900.0;
  // A record with no failure for this long is forgotten.
  static constexpr double FORGET_AFTER_SECONDS = 3600.0;

  explicit SignInThrottle(std::size_t max_entries = 10000) : max_entries_(max_entries) {}

  // Seconds before `account` from `address` may try again; 0 when it may try now.
  double wait_seconds(const std::string& account, const std::string& address,
                      core::MonotonicTime now) EXCLUDES(mutex_);
  void record_failure(const std::string& account, const std::string& address,
                      core::MonotonicTime now) EXCLUDES(mutex_);
  // Clears the account's record from `address` only, once the whole sign-in (password and
  // one-time code) succeeded: one's own success must not reset an address that is guessing at
  // other accounts, nor a right password the count of wrong codes.
  void record_success(const std::string& account, const std::string& address) EXCLUDES(mutex_);

 private:
  struct Record {
    int failures = 0;
    core::MonotonicTime last_failure;
  };
  using Table = std::unordered_map<std::string, Record>;

  static std::string account_from(const std::string& account, const std::string& address);
  static double wait_of(const Table& table, const std::string& key, int free_failures,
                        core::MonotonicTime now);
  void note_failure(Table& table, const std::string& key, core::MonotonicTime now) REQUIRES(mutex_);

  const std::size_t max_entries_;
  core::Mutex mutex_;
  Table accounts_ GUARDED_BY(mutex_);
  Table addresses_ GUARDED_BY(mutex_);
};

}  // namespace korvel::cloud::accounts
