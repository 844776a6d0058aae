#include "config/narrow_text.h"
#include "core/utf8.h"

namespace korvel::config {

std::optional<std::string> narrow_to_utf8(std::string_view bytes) {
  if (core::decode_utf8(bytes).find(U'\uFFFD') != std::u32string::npos &&
      bytes.find("\xEF\xBF\xBD") == std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(bytes);
}

std::string utf8_to_narrow(std::string_view utf8) { return std::string(utf8); }

}  // namespace korvel::config
