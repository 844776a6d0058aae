#include "sync/console.h"

namespace korvel::sync {

// Terminals here take the bytes as they come; the program writes UTF-8 throughout.
void setup_utf8_console() {}

}  // namespace korvel::sync
