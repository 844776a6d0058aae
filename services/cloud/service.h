// What every route handler works with: the server's database, clock, log, outbox and the
// public address under which its own links are built. Shared by all request threads.
#pragma once

#include <memory>
#include <string>

#include "core/clock.h"
#include "services/cloud/cloud_store.h"
#include "services/cloud/database.h"
#include "services/cloud/outbox.h"
#include "services/cloud/server_log.h"

namespace korvel::cloud {

struct Service {
  Database& db;
  const core::Clock& clock;
  ServerLog& log;
  Outbox& outbox;
  std::string public_url;  // ends with "/", e.g. "http://127.0.0.1:8787/"
  // Ages of links and mail windows are measured on this, never on a clock set back.
  std::shared_ptr<SteadyWallClock> steady = std::make_shared<SteadyWallClock>();

  double wall_now() const { return steady->now(clock); }
};

}  // namespace korvel::cloud
