// What one sync run works with: the configuration snapshot, the output, the clock and the
// transport. The command and the nightly pipeline each build one and pass it to the
// dataset, statistics and run functions. Not shared between threads.
#pragma once

#include <ostream>
#include <stdexcept>

#include "core/clock.h"
#include "platform/http_client.h"
#include "sync/console.h"
#include "sync/sync_config.h"
#include "sync/transport.h"

namespace korvel::sync {

class SyncAgent {
 public:
  SyncAgent(SyncConfig config, platform::HttpClient& http, core::Clock& clock, std::ostream& out,
            AuthHooks auth)
      : config_(std::move(config)),
        clock_(clock),
        console_(out),
        transport_(config_, http, clock, console_, std::move(auth)) {}
  SyncAgent(const SyncAgent&) = delete;
  SyncAgent& operator=(const SyncAgent&) = delete;

  const SyncConfig& config() const { return config_; }
  core::Clock& clock() { return clock_; }
  Console& console() { return console_; }
  Transport& transport() { return transport_; }

 private:
  SyncConfig config_;
  core::Clock& clock_;
  Console console_;
  Transport transport_;
};

// Raised by the cases that end a run before its records are written: a pulled
// configuration that is not JSON, a stored pattern detail that is not JSON.
class SyncError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace korvel::sync
