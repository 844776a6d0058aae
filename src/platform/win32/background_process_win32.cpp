#include <windows.h>

#include <thread>

#include "platform/background_process.h"
#include "platform/platform_error.h"
#include "platform/win32/win32_util.h"

namespace korvel::platform {
namespace {

// One argument quoted for CommandLineToArgvW's rules.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t ch : arg) {
    if (ch == L'\\') {
      ++backslashes;
      continue;
    }
    if (ch == L'"')
      out.append(backslashes * 2 + 1, L'\\');
    else
      out.append(backslashes, L'\\');
    backslashes = 0;
    out += ch;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

}  // namespace

void start_background_process(const std::filesystem::path& program,
                              const std::vector<std::string>& arguments,
                              std::function<void(int status)> on_exit) {
  std::wstring command = quoted(program.wstring());
  for (const auto& a : arguments) command += L" " + quoted(win32::widen(a));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.wstring().c_str(), command.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info)) {
    throw PlatformError(win32::last_error_text("starting a background program"));
  }
  CloseHandle(info.hThread);
  std::thread([process = info.hProcess, on_exit = std::move(on_exit)] {
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    const int status = GetExitCodeProcess(process, &code) ? static_cast<int>(code) : -1;
    CloseHandle(process);
    if (on_exit) on_exit(status);
  }).detach();
}

}  // namespace korvel::platform
