// What the request threads share for sign-in: the throttle of failed passwords and codes and
// the limit on their audit records. Builds with the accounts library only.
#pragma once

#include "services/cloud/accounts/failure_record_limit.h"
#include "services/cloud/accounts/sign_in_throttle.h"
#include "services/cloud/portal/access.h"

namespace korvel::cloud::portal {

struct Accounts::State {
  accounts::SignInThrottle throttle;
  accounts::FailureRecordLimit failure_records;
};

}  // namespace korvel::cloud::portal
