// What every route handler works with: the server's database, clock, log, outbox and the
// public address under which its own links are built. Shared by all request threads.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "services/cloud/runtime/outbox.h"
#include "services/cloud/runtime/server_log.h"
#include "services/cloud/runtime/steady_wall_clock.h"
#include "services/cloud/storage/database.h"

namespace korvel::cloud::runtime {

struct Service {
  storage::Database& db;
  const core::Clock& clock;
  ServerLog& log;
  Outbox& outbox;
  std::string public_url;      // ends with "/", e.g. "http://127.0.0.1:8787/"
  bool delivers_mail = false;  // false: mail waits in the outbox for someone to send it
  // Ages of links and mail windows are measured on this, never on a clock set back.
  std::shared_ptr<SteadyWallClock> steady = std::make_shared<SteadyWallClock>();

  // Tests only: called with the endpoint's name after a request's caller check and before its
  // write, so a test can hold a request there while a deletion runs. Empty in the server.
  std::function<void(std::string_view)> before_write = nullptr;

  double wall_now() const { return steady->now(clock); }
  void pause_point(std::string_view endpoint) const {
    if (before_write) before_write(endpoint);
  }
};

}  // namespace korvel::cloud::runtime
