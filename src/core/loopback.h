// Whether a host name or address stays on this machine: plain HTTP (korvel-cloud's listener, the
// clients' http:// links) is only ever allowed there. Pure function; any thread.
#pragma once

#include <string_view>

namespace korvel::core {

// "localhost", "::1" and the dotted IPv4 addresses of 127.0.0.0/8, in any letter case.
bool is_loopback_host(std::string_view host);

}  // namespace korvel::core
