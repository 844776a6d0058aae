#include <windows.h>

#include <stdexcept>

#include "child_process.h"

namespace korvel::cloud::testing {

namespace {

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// Quoting for CommandLineToArgvW-style parsing.
std::wstring quote(const std::wstring& arg) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      out.append(backslashes * 2 + 1, L'\\');
    else
      out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

}  // namespace

struct ChildProcess::Native {
  HANDLE process = nullptr;
  HANDLE out_read = nullptr;
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& input)
    : native_(std::make_unique<Native>()) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out_write = nullptr;
  HANDLE in_read = nullptr;
  HANDLE in_write = nullptr;
  if (!CreatePipe(&native_->out_read, &out_write, &sa, 0) ||
      !CreatePipe(&in_read, &in_write, &sa, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  SetHandleInformation(native_->out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);

  std::wstring command = quote(widen(program));
  for (const auto& a : args) command += L" " + quote(widen(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_read;
  si.hStdOutput = out_write;
  si.hStdError = out_write;
  PROCESS_INFORMATION pi{};
  const BOOL ok = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                 nullptr, nullptr, &si, &pi);
  CloseHandle(out_write);
  CloseHandle(in_read);
  if (!ok) {
    CloseHandle(in_write);
    CloseHandle(native_->out_read);
    throw std::runtime_error("cannot start " + program);
  }
  CloseHandle(pi.hThread);
  native_->process = pi.hProcess;
  if (!input.empty()) {
    DWORD written = 0;
    WriteFile(in_write, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  }
  CloseHandle(in_write);
  reader_ = std::thread([this] { reader_loop(); });
}

void ChildProcess::reader_loop() {
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(native_->out_read, buf, sizeof buf, &n, nullptr) && n > 0) append(buf, n);
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

long ChildProcess::pid() const { return static_cast<long>(GetProcessId(native_->process)); }

int ChildProcess::wait() {
  if (waited_) return status_;
  WaitForSingleObject(native_->process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(native_->process, &code);
  if (reader_.joinable()) reader_.join();
  CloseHandle(native_->out_read);
  CloseHandle(native_->process);
  waited_ = true;
  status_ = static_cast<int>(code);
  return status_;
}

int ChildProcess::stop() {
  // Windows has no polite stop for a console child without a console; the server keeps no
  // state in memory, so ending it is what a service manager would do too.
  if (!waited_) TerminateProcess(native_->process, 0);
  return wait();
}

ChildProcess::~ChildProcess() {
  if (!waited_) stop();
}

}  // namespace korvel::cloud::testing
