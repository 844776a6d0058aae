// korvel-nightly: what the nightly task runs. A windowed program, so nothing flashes on the
// screen at night: it runs korvel-pipeline beside it without a console, its output going to
// korvel_nightly.log in %APPDATA%\Korvel (the last night only), and returns its status.
#include <windows.h>

#include <filesystem>
#include <string>

#include "config/install_layout.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  namespace fs = std::filesystem;
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (n == 0 || n == MAX_PATH) return 1;
  const fs::path dir = fs::path(std::wstring(self, n)).parent_path();
  const fs::path log_dir = korvel::config::appdata_korvel_dir();
  std::error_code ec;
  fs::create_directories(log_dir, ec);

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out =
      CreateFileW((log_dir / "korvel_nightly.log").wstring().c_str(), GENERIC_WRITE,
                  FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  if (out != INVALID_HANDLE_VALUE) {
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    si.hStdInput = nullptr;
  }
  std::wstring cmd = L"\"" + (dir / "korvel-pipeline.exe").wstring() + L"\"";
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                      nullptr, dir.wstring().c_str(), &si, &pi);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (!started) return 1;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(pi.hProcess, &status);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(status);
}
