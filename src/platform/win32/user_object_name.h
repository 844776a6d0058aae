// Names of kernel objects kept per user within the logon session. Win32 code only.
#pragma once

#include <windows.h>

#include <string>

namespace korvel::platform::win32 {

// "Local\" keeps the name inside the logon session; the user name keeps two users of one
// session (run-as) apart.
inline std::wstring user_object_name(const wchar_t* what) {
  wchar_t user[257] = {};
  DWORD size = 257;
  std::wstring name = L"Local\\Korvel.";
  name += what;
  name += L".";
  if (GetUserNameW(user, &size)) {
    for (wchar_t* c = user; *c; ++c) name += (*c == L'\\') ? L'_' : *c;
  }
  return name;
}

}  // namespace korvel::platform::win32
