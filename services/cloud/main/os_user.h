// Who ran an admin command, for the audit trail: the operating-system account (and, under
// sudo, the person behind it), so that a change is traced to someone rather than to "admin".
// Any thread.
#pragma once

#include <string>

namespace korvel::cloud::main {

// The account name, control characters dropped and cut to 64 bytes; "unknown" when the
// system does not say.
std::string os_user();

// The audit records' "from" for a command-line change: "local user NAME".
std::string command_line_origin();

// The name as the system gives it; one definition per platform.
std::string raw_os_user();

}  // namespace korvel::cloud::main
