#include "sync/row_text.h"

namespace korvel::sync {

const core::Json& field(const core::Json& row, const char* key) {
  static const core::Json null_value;
  if (!row.is_object()) return null_value;
  auto it = row.find(key);
  return it == row.end() ? null_value : *it;
}

std::string text_of(const core::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  if (value.is_number_float()) return core::format_real(value.get<double>());
  return core::dumps(value);
}

}  // namespace korvel::sync
