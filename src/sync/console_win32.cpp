#include <windows.h>

#include "sync/console.h"

namespace korvel::sync {

void setup_utf8_console() {
  // Only a real console has a code page; redirected output already receives UTF-8 bytes.
  // A console that refuses keeps its code page.
  SetConsoleOutputCP(CP_UTF8);
}

}  // namespace korvel::sync
