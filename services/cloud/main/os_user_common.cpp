#include "services/cloud/main/os_user.h"

namespace korvel::cloud::main {

std::string os_user() {
  std::string name;
  for (const char ch : raw_os_user()) {
    if (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f) name += ch;
  }
  if (name.size() > 64) name.resize(64);
  return name.empty() ? "unknown" : name;
}

std::string command_line_origin() { return "local user " + os_user(); }

}  // namespace korvel::cloud::main
