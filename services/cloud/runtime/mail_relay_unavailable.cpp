// The Windows cross build has no SMTP library: the outbox stays a folder of files there.
#include "services/cloud/runtime/mail_relay.h"

namespace korvel::cloud::runtime {

std::optional<std::string> mail_relay_problem(const MailRelaySettings&) {
  return "this build of korvel-cloud cannot send mail; messages stay in the outbox";
}

std::optional<std::string> send_to_relay(const MailRelaySettings& settings, std::string_view,
                                         std::string_view) {
  return mail_relay_problem(settings);
}

}  // namespace korvel::cloud::runtime
