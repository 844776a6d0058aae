// The two generated script blocks of the report page and their injection between markers.
// Pure text functions; the console lines go to the stream the caller passes.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/json_text.h"
#include "dashboard/records.h"

namespace korvel::dashboard {

inline constexpr std::string_view kBlock1Start = "// @@KORVEL_DATA_START@@";
inline constexpr std::string_view kBlock1End = "// @@KORVEL_DATA_END@@";
inline constexpr std::string_view kBlock1Label = "Block 1 — counters";
inline constexpr std::string_view kBlock2Start = "// @@KORVEL_DATA2_START@@";
inline constexpr std::string_view kBlock2End = "// @@KORVEL_DATA2_END@@";
inline constexpr std::string_view kBlock2Label = "Block 2 — data arrays";

// JSON for a script element: indented by 2, non-ASCII as \u escapes, and <, >, & written
// as \u003c, \u003e, \u0026 and the second @ of "@@" as \u0040, so that no stored text can
// close the script element or forge a block marker. The value a script reads is unchanged.
std::string script_json(const core::Json& value);

// The fixed next steps of each week: objects with n, t and d.
core::Json steps_week1();
core::Json steps_week2();

core::Json counter_targets(const Stats& stats);

std::string build_block1(const Stats& stats, const core::CivilTime& generated_at);
std::string build_block2(const std::vector<AppUsage>& usage,
                         const std::vector<PatternEntry>& patterns,
                         const std::vector<Recommendation>& recommendations,
                         const std::vector<DiscoveryEntry>& discovery,
                         const core::CivilTime& generated_at);

// Replaces the span from the first `start` marker through the first `end` marker after it
// with `block`, inserted literally, and reports it on `out`. Without both markers the page
// is returned unchanged and the miss is reported.
std::string inject_block(std::string_view page, std::string_view start, std::string_view end,
                         std::string_view block, std::string_view label, std::ostream& out);

}  // namespace korvel::dashboard
