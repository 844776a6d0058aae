// Delivers the outbox's messages through the mail relay and keeps each one it could not send
// for another try, waiting longer after every failure; after kMailAttempts it moves the message
// to failed/ for an administrator. Several servers may share one outbox: a message is claimed
// by renaming it, so only one of them sends it. One thread calls deliver_due at a time;
// read_spool_status may run on any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/thread_annotations.h"

namespace korvel::cloud::runtime {

inline constexpr int kMailAttempts = 10;

// Seconds to wait after the n-th failure in a row: a minute, doubling, at most an hour.
double mail_retry_delay(int failures);

// Sends one prepared message; nullopt when the relay took it, else why not.
using MailSender =
    std::function<std::optional<std::string>(std::string_view recipient, std::string_view text)>;

struct DeliveryRound {
  std::size_t delivered = 0;
  std::size_t failed = 0;             // to be tried again
  std::size_t given_up = 0;           // moved to failed/
  std::vector<std::string> problems;  // "NAME: why (attempt N of M)", for the server's log
};

class MailSpool {
 public:
  MailSpool(std::filesystem::path dir, std::string from, MailSender send, const core::Clock& clock);
  // Sends every message that is due; a delivered message's file is removed.
  DeliveryRound deliver_due();

 private:
  std::filesystem::path dir_;
  std::string from_;
  MailSender send_;
  const core::Clock& clock_;
};

struct SpoolStatus {
  std::size_t waiting = 0;   // in the outbox, tried or not
  std::size_t retrying = 0;  // of those, failed at least once
  std::size_t given_up = 0;  // in failed/
  std::string last_error;    // of the latest failure, if any
  double last_error_at = 0;  // its wall time
};

SpoolStatus read_spool_status(const std::filesystem::path& dir);

// Paces the delivery thread: a round every so often, and one at once when the outbox has just
// written a message. Any thread may call.
class DeliveryPacer {
 public:
  void nudge();
  void stop();
  // Waits up to `seconds` or until nudged; false once stopped.
  bool wait(double seconds);

 private:
  core::Mutex mutex_;
  std::condition_variable changed_;
  bool nudged_ GUARDED_BY(mutex_) = false;
  bool stopped_ GUARDED_BY(mutex_) = false;
};

}  // namespace korvel::cloud::runtime
