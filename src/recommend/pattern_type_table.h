// The pattern-type table: for each stored pattern type, how its facts are read (which detail
// fields, what counts per day, which applications and object it is about, which candidate it
// joins) and the rule that prices it (unit, minutes per unit, automatable share). Pure; any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recommend/engine_inputs.h"

namespace korvel::recommend {

// One usable pattern row, reduced to what its candidate needs.
struct Member {
  std::string key;  // the candidate it joins
  std::string type;
  std::vector<std::string> apps;  // display names
  std::string object;             // document, presentation, workbook, T-code, accounting app
  std::string part;               // sheet, slide or hour label inside the object
  std::string from, to;           // display names of a copy's ends
  double per_day = 0.0;
  PatternFact fact;
};

struct PatternTypeRule {
  std::string_view type;
  // Reads a row's detail; nullopt when the facts it needs are missing or unusable.
  std::optional<Member> (*read)(const core::Json& detail, const EngineInputs& in);
  std::string_view unit;
  std::optional<double> minutes_each;  // none: per_day is already minutes
  double share;                        // automatable part
};

// The rule of a pattern type; nullptr for a type the rules do not know.
const PatternTypeRule* rule_for(std::string_view type);

// The row as a member of its candidate; nullopt for an unknown type or unusable facts.
std::optional<Member> read_member(const PatternFact& fact, const EngineInputs& in);

}  // namespace korvel::recommend
