// Machine enrolment: a machine trades its client's enrolment secret once for a machine key of
// its own. The key is answered once and kept only as a hash, bound to the client and machine
// id; enrolment admits the machine (a revoked one stays revoked until add-client lists it
// again). Request threads call.
#pragma once

#include <string_view>

#include "services/cloud/runtime/reply.h"
#include "services/cloud/runtime/service.h"

namespace korvel::cloud::api {

runtime::Reply enroll(const runtime::Service& service, std::string_view body);

}  // namespace korvel::cloud::api
