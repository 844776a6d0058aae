// Session refresh (api/reauth_start.php and the e-mailed link): `start` issues a claim token
// to the machine and e-mails a separate link token to the client's address; opening the
// link within 30 minutes marks the request claimed and admits a lapsed machine again (a machine
// the consultant revoked gets no link and is not admitted by one); `check` reports pending,
// claimed or expired. Ages are measured on a wall clock that never runs backwards (the
// stored high-water mark), so setting the clock back revives no link. Mail per client is
// limited, and a request is only recorded once its mail was written. Request threads call;
// state lives in the database.
#pragma once

#include <string_view>

#include "services/cloud/runtime/reply.h"
#include "services/cloud/runtime/service.h"
#include "services/cloud/storage/refresh_links.h"

namespace korvel::cloud::api {

runtime::Reply reauth_start(const runtime::Service& service, std::string_view body);
runtime::Reply reauth_check(const runtime::Service& service, std::string_view claim_token);
// The page shown when the e-mailed link is opened.
runtime::Reply reauth_claim(const runtime::Service& service, std::string_view link_token);

}  // namespace korvel::cloud::api
