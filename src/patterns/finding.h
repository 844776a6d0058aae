// What a detector hands back, and the number and label conventions every detector shares.
// Pure values and functions; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "vocabulary/pattern_details.h"

namespace korvel::patterns {

struct Finding {
  std::string pattern_type;
  std::string description;
  double confidence;  // capped and rounded to two decimals
  core::Json detail;
};

// Either a line explaining why nothing was found, or the findings in saving order (a
// detector may also end with neither).
struct Outcome {
  std::optional<std::string> note;
  std::vector<Finding> findings;

  static Outcome skip(std::string line) { return {std::move(line), {}}; }
};

// A finding of the type whose detail this is.
template <class Detail>
Finding finding_of(std::string description, double confidence, const Detail& detail) {
  return {std::string(Detail::kType), std::move(description), confidence,
          vocabulary::to_json(detail)};
}

// "09:00–10:00"; hour 23 gives "23:00–24:00".
std::string hour_label(int hour);

// Integer counts in text.
inline std::string count_text(std::int64_t n) { return std::to_string(n); }
// Real values in text: shortest round-trip form with at least one decimal.
std::string real_text(double value);

// One decimal, ties to even on the exact binary value.
double round1(double value);
// min(cap, raw) rounded to two decimals.
double capped_confidence(double raw, double cap);

// The most frequent key; the smallest of tied keys.
template <typename Key>
Key mode_of(const std::map<Key, std::int64_t>& counts) {
  auto best = counts.begin();
  for (auto it = counts.begin(); it != counts.end(); ++it) {
    if (it->second > best->second) best = it;
  }
  return best->first;
}

}  // namespace korvel::patterns
