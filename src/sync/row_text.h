// Reading values out of local rows (JSON objects from column name to stored value). Pure.
#pragma once

#include <string>

#include "core/json_text.h"

namespace korvel::sync {

// The member `key` of `row`, or null when the row lacks it.
const core::Json& field(const core::Json& row, const char* key);
// Text of a stored value for names and timestamps: "" for NULL, numbers as shown.
std::string text_of(const core::Json& value);

}  // namespace korvel::sync
