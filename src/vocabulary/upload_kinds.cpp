#include "vocabulary/upload_kinds.h"

namespace korvel::vocabulary {

std::string pushed_kind_list() {
  std::string out;
  for (const auto name : pushed_kind_names()) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace korvel::vocabulary
