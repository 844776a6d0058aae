// korvel-deepdive <module>: one deep-dive module on its own, from a console, until Ctrl+C.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "apps/exit_status.h"
#include "config/settings.h"
#include "core/clock.h"
#include "core/console_encoding.h"
#include "deepdive/modules.h"
#include "platform/console.h"
#include "platform/desktop.h"
#include "platform/interrupt.h"

namespace {

void usage() {
  std::fprintf(stderr, "usage: korvel-deepdive <module>\nmodules:");
  for (auto name : korvel::deepdive::MODULE_START_ORDER) {
    std::fprintf(stderr, " %.*s", static_cast<int>(name.size()), name.data());
  }
  std::fprintf(stderr, "\n");
}

// A failure the module printed is still a failure for whoever started it: its closing steps
// ran, but the run did not end because it was asked to.
int exit_status(korvel::deepdive::StandaloneEnd end) {
  return end == korvel::deepdive::StandaloneEnd::kInterrupted ? korvel::apps::EXIT_OK
                                                              : korvel::apps::EXIT_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvel;
  core::use_utf8_console();
  if (argc != 2) {
    usage();
    return apps::EXIT_USAGE;
  }
  std::string name = argv[1];
  bool known = false;
  for (auto m : deepdive::MODULE_START_ORDER) {
    if (name == m || name + "_deep_dive" == m) {
      name = std::string(m);
      known = true;
    }
  }
  if (!known) {
    std::fprintf(stderr, "korvel-deepdive: unknown module \"%s\"\n", argv[1]);
    usage();
    return apps::EXIT_USAGE;
  }
  int status = apps::EXIT_FAILED;
  try {
    const deepdive::ModuleEntry& entry = deepdive::load_module(name);
    const config::Settings settings = config::Settings::load();
    auto desktop = platform::make_desktop();
    deepdive::ModuleContext ctx{desktop->clock(), *desktop, settings.db_path(), {}};
    core::StopEvent interrupted;
    platform::InterruptWatcher watcher([&interrupted] { interrupted.set(); });
    status = exit_status(entry.run(ctx, interrupted));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvel-deepdive: %s\n", e.what());
    status = apps::EXIT_FAILED;
  }
  std::fflush(stdout);
  return status;
}
