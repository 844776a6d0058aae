#include <windows.h>

#include <string>

namespace korvel::cloud::main {

std::string raw_os_user() {
  wchar_t wide[257];
  DWORD size = 257;
  if (!GetUserNameW(wide, &size) || size == 0) return "";
  const int wide_length = static_cast<int>(size) - 1;  // the count includes the terminator
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, wide, wide_length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return "";
  std::string name(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, wide_length, name.data(), bytes, nullptr, nullptr);
  return name;
}

}  // namespace korvel::cloud::main
