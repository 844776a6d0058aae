#include <cstdlib>

#include "core/env.h"
#include "core/text_file.h"

namespace korvel::core {

std::optional<std::string> get_env(std::string_view name) {
  const std::wstring wide = path_from_utf8(name).wstring();
  const wchar_t* v = _wgetenv(wide.c_str());
  if (!v || !*v) return std::nullopt;
  return path_to_utf8(std::filesystem::path(v));
}

void set_env(std::string_view name, const std::optional<std::string>& value) {
  const std::wstring wide = path_from_utf8(name).wstring();
  const std::wstring wvalue = value ? path_from_utf8(*value).wstring() : std::wstring();
  _wputenv_s(wide.c_str(), wvalue.c_str());
}

}  // namespace korvel::core
