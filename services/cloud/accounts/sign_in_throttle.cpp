#include "services/cloud/accounts/sign_in_throttle.h"

#include <algorithm>
#include <cmath>

namespace korvel::cloud::accounts {

std::string SignInThrottle::account_from(const std::string& account, const std::string& address) {
  // A line break appears in neither an address nor an account key.
  return account + '\n' + address;
}

double SignInThrottle::wait_of(const Table& table, const std::string& key, int free_failures,
                               core::MonotonicTime now) {
  const auto found = table.find(key);
  if (found == table.end() || found->second.failures < free_failures) return 0.0;
  if (now - found->second.last_failure >= FORGET_AFTER_SECONDS) return 0.0;
  const int over = found->second.failures - free_failures;
  const double wait = std::min(MAX_WAIT_SECONDS, std::ldexp(1.0, std::min(over, 30)));
  return std::max(0.0, found->second.last_failure + wait - now);
}

double SignInThrottle::wait_seconds(const std::string& account, const std::string& address,
                                    core::MonotonicTime now) {
  core::MutexLock lock(mutex_);
  return std::max(wait_of(accounts_, account_from(account, address), FREE_ACCOUNT_FAILURES, now),
                  wait_of(addresses_, address, FREE_ADDRESS_FAILURES, now));
}

void SignInThrottle::note_failure(Table& table, const std::string& key, core::MonotonicTime now) {
  if (table.size() >= max_entries_ && table.find(key) == table.end()) {
    std::erase_if(table, [now](const auto& entry) {
      return now - entry.second.last_failure >= FORGET_AFTER_SECONDS;
    });
    if (table.size() >= max_entries_) {
      const auto stalest =
          std::min_element(table.begin(), table.end(), [](const auto& a, const auto& b) {
            return a.second.last_failure < b.second.last_failure;
          });
      table.erase(stalest);
    }
  }
  Record& record = table[key];
  if (now - record.last_failure >= FORGET_AFTER_SECONDS) record.failures = 0;
  ++record.failures;
  record.last_failure = now;
}

void SignInThrottle::record_failure(const std::string& account, const std::string& address,
                                    core::MonotonicTime now) {
  core::MutexLock lock(mutex_);
  note_failure(accounts_, account_from(account, address), now);
  note_failure(addresses_, address, now);
}

void SignInThrottle::record_success(const std::string& account, const std::string& address) {
  core::MutexLock lock(mutex_);
  accounts_.erase(account_from(account, address));
}

}  // namespace korvel::cloud::accounts
