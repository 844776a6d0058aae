// Small RAII holders and UTF-16 helpers shared by the Windows adapters. Win32 code only.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/utf16.h"

namespace korvel::platform::win32 {

inline std::string narrow(std::wstring_view w) {
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

inline std::wstring widen(std::string_view utf8) {
  const std::u16string u = utf8_to_utf16(utf8);
  return std::wstring(reinterpret_cast<const wchar_t*>(u.data()), u.size());
}

// Copies into a fixed WCHAR field, cut to fit, always terminated.
template <size_t N>
void copy_field(WCHAR (&field)[N], std::string_view utf8) {
  const std::wstring w = widen(utf8);
  const size_t n = w.size() < N - 1 ? w.size() : N - 1;
  w.copy(field, n);
  field[n] = L'\0';
}

// "<what> failed (error N)".
inline std::string last_error_text(const char* what) {
  return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE h = nullptr) : h_(h) {}
  ~UniqueHandle() {
    if (h_ && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ && h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

class UniqueIcon {
 public:
  explicit UniqueIcon(HICON h = nullptr) : h_(h) {}
  ~UniqueIcon() { reset(); }
  UniqueIcon(const UniqueIcon&) = delete;
  UniqueIcon& operator=(const UniqueIcon&) = delete;
  void reset(HICON h = nullptr) {
    if (h_) DestroyIcon(h_);
    h_ = h;
  }
  HICON get() const { return h_; }

 private:
  HICON h_;
};

class UniqueGdiObject {
 public:
  explicit UniqueGdiObject(HGDIOBJ h = nullptr) : h_(h) {}
  ~UniqueGdiObject() {
    if (h_) DeleteObject(h_);
  }
  UniqueGdiObject(const UniqueGdiObject&) = delete;
  UniqueGdiObject& operator=(const UniqueGdiObject&) = delete;
  HGDIOBJ get() const { return h_; }

 private:
  HGDIOBJ h_;
};

}  // namespace korvel::platform::win32
