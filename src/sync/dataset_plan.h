// What one dataset sends, built without sending, so that the push and its preview come from
// the same code: the lines printed before the send, then the send, or the line printed
// instead when there is nothing to send. Plain data.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "sync/transport.h"
#include "vocabulary/upload_kinds.h"

namespace korvel::sync {

struct DatasetPlan {
  std::vector<std::string> notes;
  std::optional<Outgoing> outgoing;
  std::string nothing;
};

// The request a kind's rows go out in: the road, wire name and replacement its record gives.
Outgoing outgoing_of(const vocabulary::UploadKind& kind, core::Json rows);

}  // namespace korvel::sync
