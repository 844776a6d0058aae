#include "sync/console.h"

#include "core/utf8.h"

namespace korvel::sync {

void Console::line(std::string_view text) {
  const std::string clean = core::encode_utf8(core::decode_utf8(text));
  out_ << clean << '\n' << std::flush;
}

}  // namespace korvel::sync
