#include <pwd.h>
#include <unistd.h>

#include <string>

#include "core/env.h"

namespace korvel::cloud::main {

std::string raw_os_user() {
  const passwd* pw = ::getpwuid(::geteuid());
  std::string name = pw && pw->pw_name ? pw->pw_name : "";
  // sudo says who asked for the root account; both names go into the record.
  if (const auto asked = core::get_env("SUDO_USER"); asked && !asked->empty() && *asked != name) {
    name = *asked + " as " + name;
  }
  return name;
}

}  // namespace korvel::cloud::main
