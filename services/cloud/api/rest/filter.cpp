#include "services/cloud/api/rest/filter.h"

#include <charconv>

#include "services/cloud/api/rest/error.h"

namespace korvel::cloud::api::rest {

namespace {

std::optional<std::int64_t> parse_int(std::string_view text) {
  std::int64_t value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<runtime::Reply> add_filter(Filter& filter, const SelectedColumn& column,
                                         const std::string& value, storage::Dialect dialect) {
  using storage::ColumnType;
  if (value.rfind("eq.", 0) != 0) {
    return rest_error(400, "PGRST100",
                      "failed to parse filter (" + value + "): only eq. filters are supported");
  }
  const std::string operand = value.substr(3);
  const std::string clause_prefix = filter.where.empty() ? " WHERE " : " AND ";
  switch (column.type) {
    case ColumnType::text:
      filter.where += clause_prefix + column.name + " = ?";
      filter.binds.emplace_back(operand);
      break;
    case ColumnType::boolean:
      if (operand != "true" && operand != "false") {
        return rest_error(400, "22P02",
                          "invalid input syntax for type boolean: \"" + operand + "\"");
      }
      filter.where += clause_prefix + column.name + " = ?";
      filter.binds.emplace_back(std::int64_t{operand == "true" ? 1 : 0});
      break;
    case ColumnType::integer: {
      auto number = parse_int(operand);
      if (!number) {
        return rest_error(400, "22P02",
                          "invalid input syntax for type integer: \"" + operand + "\"");
      }
      filter.where += clause_prefix + column.name + " = ?";
      filter.binds.emplace_back(*number);
      break;
    }
    case ColumnType::scalar: {
      // Loosely typed column: the operand matches as text or as the number it spells.
      std::string clause;
      for (const auto& v : storage::scalar_filter_values(operand, dialect)) {
        clause += (clause.empty() ? "" : " OR ") + column.name + " = ?";
        filter.binds.push_back(v);
      }
      filter.where += clause_prefix + "(" + clause + ")";
      break;
    }
    case ColumnType::json:
      return rest_error(400, "42883", "operator does not exist: json = unknown");
  }
  if (column.name == "client_key") filter.scoped = true;
  return std::nullopt;
}

}  // namespace korvel::cloud::api::rest
