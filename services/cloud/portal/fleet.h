// A client's fleet on its page and in its JSON: per machine its rows, app minutes, nights,
// profile, latest sync, pattern groups and daily aggregates, and their totals over the
// machines. Pure; any thread.
#pragma once

#include <optional>
#include <string>

#include "core/clock.h"
#include "core/json_text.h"
#include "services/cloud/portal/read_model.h"

namespace korvel::cloud::portal {

// Dates of the per-machine daily table on the client page.
inline constexpr std::size_t kFleetDaysShown = 14;

// {"machines": [{"machine_id", "rows": {KIND: N}, "app_minutes", "nights", "profile",
//  "last_sync", "pattern_groups", "days"}], "totals": {"machines", "rows": {KIND: N},
//  "app_minutes", "top_apps": [{"app_name", "minutes", "machines"}], "nights", "days"},
//  "pending_enrolments": [{"machine_id", "requested_at", "admitted_at"}]}
// Each day: {"date", "context_switches", "copy_events", "focus_minutes", "machines",
// "app_minutes"}.
core::Json fleet_json(const ClientPortal& client);
// The same as HTML sections; empty for a client with fewer than two machines. `open` unfolds
// the long tables (the print version).
std::string fleet_html(const core::Clock& clock, double now, const ClientPortal& client,
                       bool open = false);
// The client page's profile table rows: one column per machine when several pushed one.
std::string profile_rows(const core::Clock& clock, const ClientPortal& client);

// A sync record as the portal's JSON gives it; null when there is none (json.cpp).
core::Json sync_json(const std::optional<SyncRecord>& sync);

}  // namespace korvel::cloud::portal
