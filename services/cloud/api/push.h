// The consultancy's dataset push endpoint (api/sync_push.php): checks that the machine key
// belongs to the client key and machine id of the body and the machine is admitted, then stores one
// dataset of rows for that client. Called from request threads; state lives in the database only.
#pragma once

#include <string_view>

#include "services/cloud/runtime/reply.h"
#include "services/cloud/runtime/service.h"

namespace korvel::cloud::api {

// 200 {"ok": true, "kind", "upserted"}; 400 for a body that is not the push shape;
// 403 {"ok": false, "error": "auth_failed", ...} for a missing, unknown or foreign machine
// key, or a lapsed or revoked machine. "clients" rows merge into one per client and
// "recommendations" rows into one per client and title; the other kinds append. `delete_first`
// removes this client's rows of the kind first, in the same transaction.
runtime::Reply sync_push(const runtime::Service& service, std::string_view body,
                         std::string_view machine_key);

}  // namespace korvel::cloud::api
