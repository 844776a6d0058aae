#include <signal.h>
#include <unistd.h>

#include "sync/pipeline.h"

namespace korvel::sync {
namespace {

void on_interrupt(int) {
  static const char kMessage[] = "\nPipeline interrupted by user.\n";
  (void)!::write(STDOUT_FILENO, kMessage, sizeof kMessage - 1);
  ::_exit(1);
}

}  // namespace

void install_interrupt_handler() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace korvel::sync
