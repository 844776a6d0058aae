// Reads that cover a page of clients at once: `client_key IN (?, ?, ...)` with its values, and
// the typed readings of stored cells. For the storage units only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/db.h"

namespace korvel::cloud::storage {

struct KeyBatch {
  std::string in;  // "(?, ?, ...)"
  std::vector<store::Value> params;

  // The batch's values followed by `extra`.
  std::vector<store::Value> with(std::vector<store::Value> extra) const {
    std::vector<store::Value> p = params;
    p.insert(p.end(), extra.begin(), extra.end());
    return p;
  }
};

inline KeyBatch key_batch(const std::vector<std::string>& keys) {
  KeyBatch b;
  b.in = "(";
  for (std::size_t i = 0; i < keys.size(); ++i) b.in += i ? ", ?" : "?";
  b.in += ")";
  b.params.assign(keys.begin(), keys.end());
  return b;
}

inline std::optional<double> number_of(const store::Value& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  return std::nullopt;
}

inline std::int64_t whole_of(const store::Value& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
  return 0;
}

inline bool is_null(const store::Value& v) { return std::holds_alternative<std::monostate>(v); }

}  // namespace korvel::cloud::storage
