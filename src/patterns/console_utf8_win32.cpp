#include <windows.h>

#include "patterns/console_utf8.h"

namespace korvel::patterns {

void use_utf8_console() { SetConsoleOutputCP(CP_UTF8); }

}  // namespace korvel::patterns
