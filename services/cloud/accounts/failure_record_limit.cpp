#include "services/cloud/accounts/failure_record_limit.h"

namespace korvel::cloud::accounts {

std::optional<FailureRecordLimit::Summary> FailureRecordLimit::take_ended(core::MonotonicTime now) {
  if (!window_start_ || now < *window_start_ + WINDOW_SECONDS) return std::nullopt;
  std::optional<Summary> out;
  if (held_.failures > 0) out = held_;
  window_start_.reset();
  recorded_ = 0;
  held_ = Summary{};
  addresses_.clear();
  return out;
}

FailureRecordLimit::Decision FailureRecordLimit::note(const std::string& address,
                                                      core::MonotonicTime now,
                                                      const std::string& at) {
  core::MutexLock lock(mutex_);
  Decision d;
  d.summary = take_ended(now);
  if (!window_start_) window_start_ = now;
  if (recorded_ < RECORDS_PER_WINDOW) {
    ++recorded_;
    d.record = true;
    return d;
  }
  if (held_.failures == 0) held_.first_at = at;
  ++held_.failures;
  held_.last_at = at;
  if (addresses_.size() < MAX_ADDRESSES) {
    addresses_.insert(address);
  } else if (!addresses_.count(address)) {
    held_.addresses_capped = true;
  }
  held_.addresses = addresses_.size();
  return d;
}

std::optional<FailureRecordLimit::Summary> FailureRecordLimit::flush(core::MonotonicTime now) {
  core::MutexLock lock(mutex_);
  return take_ended(now);
}

}  // namespace korvel::cloud::accounts
