// Session refresh (api/reauth_start.php and the e-mailed link): `start` issues a claim token
// to the machine and e-mails a separate link token to the client's address; opening the
// link shows a confirm page whose POST within 30 minutes marks the request claimed and admits a
// lapsed machine again (a machine the consultant revoked gets no link and is not admitted by one);
// `check` reports pending, claimed or expired. Ages are measured on a wall clock that never runs
// backwards (the stored high-water mark), so setting the clock back revives no link. Mail per
// client is limited, and a request is only recorded once its mail was written. Request threads
// call; state lives in the database.
#pragma once

#include <string_view>

#include "services/cloud/runtime/reply.h"
#include "services/cloud/runtime/service.h"
#include "services/cloud/storage/refresh_links.h"

namespace korvel::cloud::api {

// The caller shows its machine key (a lapsed machine's is accepted; 403 auth_failed otherwise).
runtime::Reply reauth_start(const runtime::Service& service, std::string_view body,
                            std::string_view machine_key);
runtime::Reply reauth_check(const runtime::Service& service, std::string_view claim_token);
// The page shown when the e-mailed link is opened: one confirm button, nothing changed.
runtime::Reply reauth_link_page(const runtime::Service& service, std::string_view link_token);
// The confirm button's POST (`confirmed`), which alone admits the machine again; unconfirmed,
// the same checks and the confirm page.
runtime::Reply reauth_claim(const runtime::Service& service, std::string_view link_token,
                            bool confirmed = true);

}  // namespace korvel::cloud::api
