#include "sync/dataset_plan.h"

namespace korvel::sync {

Outgoing outgoing_of(const vocabulary::UploadKind& kind, core::Json rows) {
  Outgoing o;
  o.target = std::string(kind.wire_name);
  o.rows = std::move(rows);
  if (vocabulary::is_push(kind)) {
    o.delete_first = kind.replacement == vocabulary::Replacement::kMachineRows;
    return o;
  }
  o.road = Outgoing::Road::hosted_upsert;
  for (std::string_view rest = kind.conflict_columns; !rest.empty();) {
    const size_t comma = rest.find(',');
    o.on_conflict.emplace_back(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return o;
}

}  // namespace korvel::sync
