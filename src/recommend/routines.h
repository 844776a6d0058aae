// Joining the findings that describe the same work into one routine: a daily report shows as
// a sequence at a fixed hour, copies between its applications at that hour, its workbook's
// sheets and its applications' concentrated hours; a data-entry loop as copies into an
// application, a transaction or sheet worked between the same two applications, and the
// short visits it causes. Findings that are noise on their own (a sequence with no fixed
// hour, the usual hours of an application, short visits another routine explains) are
// merged or kept below the floor. Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include "recommend/measures.h"
#include "recommend/pattern_type_table.h"

namespace korvel::recommend {

// A sequence is anchored at an hour when it runs in that hour on at least this share of the
// days recorded, and at least this share of its runs start in that hour.
inline constexpr double ANCHOR_DAY_SHARE = 0.6;
inline constexpr double ANCHOR_RUN_SHARE = 0.5;
// ... and runs there at most this often a day: a routine that runs all day is not one at a
// fixed hour.
inline constexpr double ANCHOR_MAX_RUNS_PER_DAY = 2.0;
// An object (workbook, deck, document, T-code) belongs to the hour in which this share of its
// days have rows (and at least this share of its rows fall), and next to the application that
// is this share of its neighbours.
inline constexpr double OBJECT_HOUR_SHARE = 0.6;
inline constexpr double OBJECT_HOUR_ROW_SHARE = 0.5;
inline constexpr double NEIGHBOUR_SHARE = 0.4;
// An hour of an application is concentrated when its minutes are at least this multiple of
// the application's mean over a working day's hours, and this many minutes above it.
inline constexpr double CONCENTRATION_FACTOR = 3.0;
inline constexpr double CONCENTRATION_MIN_MINUTES = 5.0;
inline constexpr double WORKING_HOURS = 9.0;
// Short visits to an application are explained when the routines that use it account for at
// least this share of them.
inline constexpr double EXPLAINED_SHARE = 0.5;
// Each occurrence of such a routine explains this many short visits (going there and back).
inline constexpr double VISITS_PER_OCCURRENCE = 2.0;
// A sequence at a fixed hour takes copies at that hour only when they are this few a day; more
// belong to work that runs all day.
inline constexpr double ANCHOR_MAX_COPIES_PER_DAY = 6.0;
// Copies between two applications, with nothing else of a routine around them, are occasional
// rather than a routine when fewer than the first a day, or fewer than the second while the
// two applications are switched between no more often than chance (CHANCE_SWITCH_FACTOR).
inline constexpr double OCCASIONAL_COPIES_PER_DAY = 2.0;
inline constexpr double MIN_ROUTINE_COPIES_PER_DAY = 5.0;
// Switching between two applications, with nothing else of a routine around it, is chance when
// it happens at most this many times as often as their share of the stays makes likely.
inline constexpr double CHANCE_SWITCH_FACTOR = 1.5;

// One candidate before joining: the members of one key (a copy flow is one direction).
struct Unit {
  std::string key;
  std::string type;
  vocabulary::Role role = vocabulary::Role::kObject;
  std::vector<const Member*> members;
  std::vector<std::string> apps;  // display names
  std::string object;
  int hour = -1;         // the hour its work concentrates in; -1: none found
  double per_day = 0.0;  // occurrences per working day, for explaining short visits
  std::optional<double> minutes_per_day;  // a habit's concentrated minutes
  bool noise = false;                     // never raised on its own
  bool support = false;                   // joined as evidence only, not priced
  std::string why;                        // what made it noise or support
};

// Whether the switches the database shows between two applications (display names) are no
// more than CHANCE_SWITCH_FACTOR times what their shares of all stays give by chance; false
// when nothing was measured.
bool switching_by_chance(const Measures& m, const std::string& a, const std::string& b);

// The units of these members: one per key, copy flows one per direction.
std::vector<Unit> units_of(const std::vector<Member>& members, const EngineInputs& in);

// The routines, as indices into `units` (which gain hours, noise and support marks); every
// unit is in exactly one routine, in the order of the first unit of each.
std::vector<std::vector<size_t>> join_routines(std::vector<Unit>& units, const Measures& m,
                                               int audit_days);

}  // namespace korvel::recommend
