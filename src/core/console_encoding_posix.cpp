#include "core/console_encoding.h"

namespace korvel::core {

// Terminals here take the bytes as written.
void use_utf8_console() {}

}  // namespace korvel::core
