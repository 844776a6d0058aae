#include "config/install_layout.h"

#include "core/env.h"
#include "core/text_file.h"

#ifndef KORVEL_SOURCE_ROOT
#error "KORVEL_SOURCE_ROOT must name the source tree"
#endif

namespace korvel::config {

namespace fs = std::filesystem;

bool is_development_run() {
  const fs::path root = fs::path(KORVEL_SOURCE_ROOT).lexically_normal();
  std::error_code ec;
  if (!fs::exists(root / "CMakeLists.txt", ec)) return false;
  const fs::path exe = executable_path().lexically_normal();
  const auto rel = exe.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

fs::path application_base_dir() {
  if (is_development_run()) return fs::path(KORVEL_SOURCE_ROOT).lexically_normal();
  return executable_path().parent_path();
}

fs::path appdata_korvel_dir() {
  if (auto appdata = core::get_env("APPDATA")) return core::path_from_utf8(*appdata) / "Korvel";
  auto profile = core::get_env("USERPROFILE");
  if (!profile) profile = core::get_env("HOME");
  return core::path_from_utf8(profile.value_or(".")) / "AppData" / "Roaming" / "Korvel";
}

}  // namespace korvel::config
