#include "patterns/console_utf8.h"

namespace korvel::patterns {

// Terminals here take UTF-8 as it is.
void use_utf8_console() {}

}  // namespace korvel::patterns
