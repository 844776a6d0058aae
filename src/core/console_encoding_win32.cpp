#include <windows.h>

#include "core/console_encoding.h"

namespace korvel::core {

void use_utf8_console() { SetConsoleOutputCP(CP_UTF8); }

}  // namespace korvel::core
