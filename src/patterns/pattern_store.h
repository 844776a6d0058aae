// The `patterns` table: created if missing, emptied at the start of a run, refilled one
// finding at a time, each insert its own connection and commit. Engine thread only.
#pragma once

#include <string_view>

#include "core/json_text.h"
#include "patterns/engine_context.h"

namespace korvel::patterns {

// Creates the table when missing and prints its ready line.
void init_patterns_table(const EngineContext& ctx);
// Deletes every row in one statement.
void clear_old_patterns(const EngineContext& ctx);
// Inserts one finding stamped with the clock's local time and prints its "✓" line. The
// confidence is stored as given (detectors round it). Throws store::DbError on failure.
void save_pattern(const EngineContext& ctx, std::string_view pattern_type,
                  std::string_view description, double confidence, const core::Json& detail);

}  // namespace korvel::patterns
