#include "platform/interrupt.h"

#include <chrono>
#include <csignal>

namespace korvel::platform {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void on_signal(int) { g_interrupted = 1; }

}  // namespace

InterruptWatcher::InterruptWatcher(std::function<void()> on_interrupt)
    : on_interrupt_(std::move(on_interrupt)) {
  g_interrupted = 0;
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
#ifdef SIGBREAK
  std::signal(SIGBREAK, on_signal);  // Ctrl+Break in a Windows console
#endif
  // A signal handler may only set a flag; this thread carries it to ordinary code.
  thread_ = std::thread([this] {
    while (!done_.load()) {
      if (g_interrupted) {
        on_interrupt_();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
}

InterruptWatcher::~InterruptWatcher() {
  done_ = true;
  thread_.join();
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
#ifdef SIGBREAK
  std::signal(SIGBREAK, SIG_DFL);
#endif
}

void InterruptWatcher::simulate() { g_interrupted = 1; }

}  // namespace korvel::platform
