// Joining the findings that describe the same work into one routine: a daily report shows as
// a sequence at a fixed hour, copies between its applications at that hour, its workbook's
// sheets and its applications' concentrated hours; a data-entry loop as copies into an
// application, the transaction or sheet in front while they are made, and the short visits
// it causes. Findings join when they happen together in time, never by which application is
// usually next to which. Findings that are noise on their own (a sequence with no fixed
// hour, the usual hours of an application, short visits another routine explains) are
// merged or kept below the floor. Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include "recommend/measures.h"
#include "recommend/pattern_type_table.h"
#include "recommend/pricing.h"

namespace korvel::recommend {

// One candidate before joining: the members of one key (a copy flow is one direction).
struct Unit {
  std::string key;
  std::string type;
  vocabulary::Role role = vocabulary::Role::kObject;
  std::vector<const Member*> members;
  std::vector<std::string> apps;  // display names
  std::string object;
  std::vector<std::string> within;  // objects its copies happen in
  int hour = -1;                    // the hour its work concentrates in; -1: none found
  double per_day = 0.0;             // occurrences per working day, for explaining short visits
  std::optional<double> minutes_per_day;  // a habit's concentrated minutes
  bool noise = false;                     // never raised on its own
  bool support = false;                   // joined as evidence only, not priced
  std::string why;                        // what made it noise or support
};

// Whether the switches the database shows between two applications (display names) are no
// more than `chance_switch_factor` times what their shares of all stays give by chance; false
// when nothing was measured.
bool switching_by_chance(const Measures& m, const std::string& a, const std::string& b,
                         const JoiningRules& rules);

// Copies told apart by the objects they were made in or went into: a direction whose copies
// fall in several objects' visits becomes one member per object (its own days and count, the
// rest left under the direction), and every copy member learns the objects that hold most of
// its copies.
std::vector<Member> split_by_object(std::vector<Member> members, const Measures& m,
                                    const JoiningRules& rules);

// The units of these members: one per key, copy flows one per direction.
std::vector<Unit> units_of(const std::vector<Member>& members, const EngineInputs& in);

// The routines, as indices into `units` (which gain hours, noise and support marks); every
// unit is in exactly one routine, in the order of the first unit of each.
std::vector<std::vector<size_t>> join_routines(std::vector<Unit>& units, const Measures& m,
                                               int audit_days, const JoiningRules& rules);

}  // namespace korvel::recommend
