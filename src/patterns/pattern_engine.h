// One run of the pattern engine: recomputes every finding from the whole database and
// replaces the `patterns` table, printing its progress. Called from one thread at a time.
#pragma once

#include "patterns/engine_context.h"

namespace korvel::patterns {

// Runs every detector in order and returns 0. Failures (no `events` table, a failed save)
// are not caught: they end the run and reach the caller.
int run_pattern_engine(const EngineContext& ctx);

}  // namespace korvel::patterns
