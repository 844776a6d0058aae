// Names the calling thread for debuggers and process viewers (best effort; Linux keeps the
// first 15 bytes). Any thread.
#pragma once

#include <string>

namespace korvel::platform {

void set_current_thread_name(const std::string& name);

}  // namespace korvel::platform
