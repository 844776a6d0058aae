#include "config/narrow_text.h"
#include "core/utf8.h"

namespace korvel::config {

std::optional<std::string> narrow_to_utf8(std::string_view bytes) {
  // Valid exactly when decoding and encoding again gives the same bytes: a stray byte next to
  // a genuine U+FFFD in the file must not slip through.
  std::string text(bytes);
  if (core::encode_utf8(core::decode_utf8(bytes)) != text) return std::nullopt;
  return text;
}

std::string utf8_to_narrow(std::string_view utf8) { return std::string(utf8); }

}  // namespace korvel::config
