// What every route handler works with: the server's database, clock, log, outbox and the
// public address under which its own links are built. Shared by all request threads.
#pragma once

#include <string>

#include "core/clock.h"
#include "services/cloud/outbox.h"
#include "services/cloud/server_log.h"

namespace korvel::cloud {

struct Service {
  std::string db_path;
  const core::Clock& clock;
  ServerLog& log;
  Outbox& outbox;
  std::string public_url;  // ends with "/", e.g. "http://127.0.0.1:8787/"
};

}  // namespace korvel::cloud
