#include <windows.h>

#include "config/narrow_text.h"

namespace korvel::config {
namespace {

std::optional<std::wstring> to_wide(UINT page, DWORD flags, std::string_view bytes) {
  if (bytes.empty()) return std::wstring();
  const int n =
      MultiByteToWideChar(page, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(page, flags, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return wide;
}

std::string from_wide(UINT page, const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(page, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  WideCharToMultiByte(page, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

}  // namespace

std::optional<std::string> narrow_to_utf8(std::string_view bytes) {
  auto wide = to_wide(CP_ACP, MB_ERR_INVALID_CHARS, bytes);
  if (!wide) return std::nullopt;
  return from_wide(CP_UTF8, *wide);
}

std::string utf8_to_narrow(std::string_view utf8) {
  auto wide = to_wide(CP_UTF8, 0, utf8);
  return wide ? from_wide(CP_ACP, *wide) : std::string();
}

}  // namespace korvel::config
