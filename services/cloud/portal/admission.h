// Enrolments waiting under the id of a machine that holds a key: listed on the client page,
// with a button for administrators that lets one in (POST /client/admit, the page's form
// token and Origin checked like the close form). Request threads call.
#pragma once

#include <string>

#include "services/cloud/portal/access.h"
#include "services/cloud/portal/read_model.h"

namespace korvel::cloud::portal {

std::string pending_enrolments_html(const core::Clock& clock, const Viewer& viewer,
                                    const ClientPortal& client);
Reply admit_enrolment_form(const Service& service, const Viewer& viewer, const Visit& visit,
                           const FormFields& form);

}  // namespace korvel::cloud::portal
