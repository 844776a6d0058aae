// The pattern-type table: for each stored pattern type, how its detail becomes a member of a
// candidate (what counts per day, which applications and object it is about, which candidate
// it joins), and the one evaluator that prices a candidate from its type's row in the pricing
// file. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recommend/answers.h"
#include "recommend/engine_inputs.h"
#include "recommend/pricing.h"
#include "vocabulary/pattern_types.h"

namespace korvel::recommend {

// One usable pattern row, reduced to what its candidate needs.
struct Member {
  std::string key;  // the candidate it joins (built from the names as stored)
  std::string type;
  vocabulary::Role role = vocabulary::Role::kObject;
  std::vector<std::string> apps;    // display names
  std::string object;               // document, presentation, workbook, T-code, accounting app
  std::string part;                 // sheet, slide or hour label inside the object
  std::string from, to;             // display names of a copy's ends
  std::string browser;              // the browser a web application named as an end runs in
  double per_day = 0.0;             // per day the work was seen, as the row says
  double days = 0.0;                // days it was seen; 0 when the row does not say
  int hour = -1;                    // its hour, when the row names one (peak or habit hour)
  std::vector<std::string> within;  // objects its copies were made in or went into
  PatternFact fact;
};

// How the candidate of one type is priced, from its row in `pricing`: occurrences per
// working day (the days it was seen out of the days recorded, so weekly work counts weekly),
// minutes each (measured where the database shows them, else the row's stated default) and
// the automatable share. `anchor_hour` picks a sequence's runs at that hour; `minutes_per_day`
// replaces the rows' minutes for a time habit (its concentrated minutes per working day only).
Estimate estimate_of(const Pricing& pricing, std::string_view type,
                     const std::vector<const Member*>& members, const Measures& measures,
                     int audit_days, int anchor_hour = -1,
                     std::optional<double> minutes_per_day = std::nullopt);

// The row as a member of its candidate; nullopt for an unknown type or unusable facts.
std::optional<Member> read_member(const PatternFact& fact, const EngineInputs& in);

}  // namespace korvel::recommend
