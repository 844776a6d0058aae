// What every route handler works with: the server's database, clock, log, outbox and the
// public address under which its own links are built. Shared by all request threads.
#pragma once

#include <memory>
#include <string>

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
  std::string public_url;  // ends with "/", e.g. "http://127.0.0.1:8787/"
  // Ages of links and mail windows are measured on this, never on a clock set back.
  std::shared_ptr<SteadyWallClock> steady = std::make_shared<SteadyWallClock>();

  double wall_now() const { return steady->now(clock); }
};

}  // namespace korvel::cloud::runtime
