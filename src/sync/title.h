// The stable, readable title under which the push endpoint keeps a recommendation apart, and
// the one place that keeps the titles of one push distinct. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::sync {

std::string derive_title(std::string_view pattern_description, std::string_view recommendation,
                         std::int64_t local_rowid);

// `titles` (one per row, beside its local row id) kept apart: of rows that share a title the
// one with the lowest row id keeps it and the others get " #2", " #3", ... in row-id order,
// never a title another row has and never longer than a derived title. A row keeps its id
// across runs, so it keeps its title too.
std::vector<std::string> distinct_titles(const std::vector<std::string>& titles,
                                         const std::vector<std::int64_t>& local_rowids);

}  // namespace korvel::sync
