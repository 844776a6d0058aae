// The nightly pipeline: update check, pull, pattern engine, sync gate and push in one
// process, with the exit status the task scheduler reads. Single-threaded.
#pragma once

#include <ostream>

#include "config/settings.h"
#include "core/clock.h"
#include "platform/http_client.h"
#include "sync/transport.h"

namespace korvel::sync {

struct PipelineContext {
  // The settings loaded when the process started.
  const config::Settings& settings;
  platform::HttpClient& http;
  core::Clock& clock;
  std::ostream& out;
  std::ostream& err;
  AuthHooks auth;
};

// 0 when every step ran or the gate paused the upload; 1 when a step failed.
int run_pipeline(const PipelineContext& ctx);

}  // namespace korvel::sync
