#include <windows.h>

#include "platform/console.h"

namespace korvel::platform {

void prepare_console() { SetConsoleOutputCP(CP_UTF8); }

}  // namespace korvel::platform
