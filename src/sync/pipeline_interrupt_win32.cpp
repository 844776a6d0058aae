#include <windows.h>

#include <cstdio>

#include "sync/pipeline.h"

namespace korvel::sync {
namespace {

BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  std::fputs("\nPipeline interrupted by user.\n", stdout);
  std::fflush(stdout);
  ExitProcess(1);
}

}  // namespace

void install_interrupt_handler() { SetConsoleCtrlHandler(on_console_event, TRUE); }

}  // namespace korvel::sync
