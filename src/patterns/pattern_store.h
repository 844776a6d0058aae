// The `patterns` table: created if missing, emptied at the start of a run and refilled with
// each detector's findings. Engine thread only.
#pragma once

#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "patterns/engine_context.h"
#include "patterns/finding.h"

namespace korvel::patterns {

// Creates the table when missing and prints its ready line.
void init_patterns_table(const EngineContext& ctx);
// Deletes every row in one statement.
void clear_old_patterns(const EngineContext& ctx);

// Inserts the findings, stamped with the clock's local time, in one transaction on its own
// connection, then prints one "✓" line per finding. One commit per detector rather than per
// finding: back-to-back commits on a slow disk keep the write lock so busy that the logger,
// which gives up after 5 s, loses rows. Confidences are stored as given (detectors round
// them). Throws store::DbError on failure, leaving none of these findings saved.
void save_patterns(const EngineContext& ctx, const std::vector<Finding>& findings);

// One finding, as save_patterns.
void save_pattern(const EngineContext& ctx, std::string_view pattern_type,
                  std::string_view description, double confidence, const core::Json& detail);

}  // namespace korvel::patterns
