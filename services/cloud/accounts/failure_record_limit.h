// Keeps failed sign-ins from flooding the audit trail: within a window only the first few are
// recorded one by one; the rest are counted and recorded as one summary once the window has
// ended, so real events stay on the audit page and nothing goes unrecorded. Any thread may
// call; times are monotonic readings of the caller's clock.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "src/core/clock.h"
#include "src/core/thread_annotations.h"

namespace korvel::cloud::accounts {

class FailureRecordLimit {
 public:
  static constexpr int RECORDS_PER_WINDOW = 20;
  static constexpr double WINDOW_SECONDS = 600.0;
  // Distinct addresses counted in one window; beyond it the summary says "at least".
  static constexpr std::size_t MAX_ADDRESSES = 1000;

  // The failures of one ended window that were not recorded singly.
  struct Summary {
    std::int64_t failures = 0;
    std::size_t addresses = 0;
    bool addresses_capped = false;
    std::string first_at;  // the caller's timestamps of the first and last held-back failure
    std::string last_at;
  };
  struct Decision {
    bool record = false;             // record this failure on its own
    std::optional<Summary> summary;  // an ended window's summary, to record before it
  };

  // A failure from `address` at `now`; `at` is its timestamp for the summary.
  Decision note(const std::string& address, core::MonotonicTime now, const std::string& at)
      EXCLUDES(mutex_);
  // The summary of a window that has ended by `now`, for a periodic flush.
  std::optional<Summary> flush(core::MonotonicTime now) EXCLUDES(mutex_);

 private:
  std::optional<Summary> take_ended(core::MonotonicTime now) REQUIRES(mutex_);

  core::Mutex mutex_;
  std::optional<core::MonotonicTime> window_start_ GUARDED_BY(mutex_);
  int recorded_ GUARDED_BY(mutex_) = 0;
  Summary held_ GUARDED_BY(mutex_);
  std::set<std::string> addresses_ GUARDED_BY(mutex_);
};

}  // namespace korvel::cloud::accounts
