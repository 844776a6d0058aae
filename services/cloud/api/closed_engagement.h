// Machines of an engagement the consultant closed may no longer write: pushes, hosted-table
// writes, update notices and refresh links are refused with their own error, not the unknown
// caller's "auth_failed", which would send the agent into a session refresh that cannot help.
// Request threads call; state lives in the database only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "services/cloud/api/caller.h"
#include "services/cloud/runtime/reply.h"
#include "services/cloud/runtime/service.h"
#include "services/cloud/storage/client_lock.h"

namespace korvel::cloud::api {

// 403 {"ok": false, "error": "engagement_closed", "message"}.
runtime::Reply closed_engagement_reply();

// The refusal (with one log line for `endpoint`) when the identified caller's engagement was
// closed at its check; nullopt while it is open.
std::optional<runtime::Reply> refuse_if_closed(const runtime::Service& service,
                                               const Caller& caller, std::string_view endpoint);

// The refusal of a write whose caller was revoked, deleted or closed after its caller check:
// the unknown caller's, or the closed engagement's (one log line for `endpoint`).
runtime::Reply refusal_after_check(const runtime::Service& service, const std::string& client_key,
                                   storage::Standing standing, std::string_view endpoint);

}  // namespace korvel::cloud::api
