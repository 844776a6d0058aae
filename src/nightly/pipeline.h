// The nightly pipeline: update check, pull, pattern engine, sync gate and push in one
// process; its outcome becomes the exit status the task scheduler reads. Single-threaded.
#pragma once

#include <ostream>

#include "config/settings.h"
#include "core/clock.h"
#include "platform/http_client.h"
#include "sync/transport.h"

namespace korvel::nightly {

struct PipelineContext {
  // The settings loaded when the process started.
  const config::Settings& settings;
  platform::HttpClient& http;
  core::Clock& clock;
  std::ostream& out;
  std::ostream& err;
  sync::AuthHooks auth;
};

enum class PipelineOutcome {
  kCompleted,  // every step ran
  kPaused,     // the gate paused the upload after the pattern engine
  kFailed,     // a step failed; the run stopped there
};

PipelineOutcome run_pipeline(const PipelineContext& ctx);

}  // namespace korvel::nightly
