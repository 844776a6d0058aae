// What korvel-recommend reads from the audit database (patterns, deep-dive day counts, the
// answered discovery notes) and how it writes its recommendations: in one transaction,
// replacing only the rows it wrote before (remembered in recommendation_origin by a stable
// key, so a row keeps its id, and the answers that point at it, across runs) and leaving
// every other row alone. One connection per call; run's thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "recommend/engine.h"

namespace korvel::recommend {

class MissingPatternsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Patterns (in id order), deep-dive day counts and the audit's days. The profile is left
// empty. Throws MissingPatternsError when there is no patterns table.
EngineInputs read_inputs(const std::string& db_path);

// Answered discovery notes of the recommendations this step wrote, by their key.
std::map<std::string, std::vector<Answer>> read_answers(const std::string& db_path);

struct WriteSummary {
  int inserted = 0;
  int updated = 0;
  int unchanged = 0;
  int removed = 0;    // earlier rows of this step no longer raised (dropped ones included)
  int kept_hand = 0;  // rows this step did not write
  int questions_added = 0;
};

// Writes `raised` (in that order) and removes this step's rows that are not among them;
// `dropped` keeps its key's id reserved so that the client's answers stay attached. Rows
// whose content is unchanged are left as they are, generated_at included. `reserve` (the
// recommendations below the top that the report and the upload carry) replaces the rows of
// recommendation_reserve, the consultant's list, and keeps its keys' ids reserved too.
WriteSummary write_recommendations(const std::string& db_path,
                                   const std::vector<Recommendation>& raised,
                                   const std::vector<Recommendation>& dropped,
                                   const std::string& generated_at,
                                   const std::vector<Recommendation>& reserve = {});

}  // namespace korvel::recommend
