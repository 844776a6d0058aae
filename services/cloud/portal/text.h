// Times and warnings as the portal words them: stored UTC instants in the server's local zone
// (the clock's to_local, so TZ decides), "3 h ago" from the injected clock, working days
// (Monday to Friday, local dates) since a machine's last push, and why a machine is quiet
// when the stored data tells. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "services/cloud/portal/read_model.h"

namespace korvel::cloud::portal {

// A machine is reported silent once more than this many working days passed without a push.
inline constexpr double kSilentWorkingDays = 2.0;

// "just now", "N min ago", "N h ago" (under 48 hours), "N days ago"; "in the future" for
// instants more than a minute ahead of the clock.
std::string relative_time(double now, double then);
// "YYYY-MM-DD HH:MM" in the clock's local zone.
std::string local_time_text(const core::Clock& clock, double epoch);
// The local zone at `now` as "UTC+HH:MM" / "UTC-HH:MM" ("UTC" at offset zero).
std::string zone_label(const core::Clock& clock, double now);
// Seconds between two instants that fall on local Mondays to Fridays.
double working_seconds_between(const core::Clock& clock, double from, double to);

enum class WarningKind { silent, rejected };

// Shown for a client whose consultant set accept-unenrolled on.
inline constexpr const char* kUnenrolledWarning =
    "Takes pushes from machines without a machine key (accept-unenrolled on): whoever knows a "
    "registered machine id can send data for this client.";

struct MachineWarning {
  WarningKind kind;
  std::string text;  // plain text, escaped where it is placed
};

// The warnings one machine raises at `now`: silent for more than kSilentWorkingDays working
// days since its last push (or since it was added, when it never pushed), with the reason
// when it is known; pushes refused since its last accepted one.
std::vector<MachineWarning> machine_warnings(const core::Clock& clock, double now,
                                             const ClientPortal& client,
                                             const PortalMachine& machine);

// "Engagement closed on ‹date›: its pushes are refused. All its data will be deleted on
// ‹date›." in the clock's local zone.
std::string closed_text(const core::Clock& clock, const storage::Closure& closure);

const char* machine_state_text(MachineState state);
const char* refresh_link_text(RefreshLinkState state);

// A stored JSON value as display text: strings as they are, null empty, others as JSON.
std::string value_text(const core::Json& value);
// The same cut to kCellChars bytes (on a character boundary) with "…" after, for a table cell.
inline constexpr std::size_t kCellChars = 400;
std::string cell_text(const core::Json& value);
// A number as short text: whole numbers without a fraction, others with up to two decimals.
std::string number_text(double value);

}  // namespace korvel::cloud::portal
