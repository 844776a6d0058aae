#include "platform/replay/make_replay.h"

#include "core/env.h"
#include "platform/replay/replay_desktop.h"

namespace korvel::platform::replay {

std::unique_ptr<Desktop> make_replay_desktop() {
  core::Clock& clock = core::process_clock();
  std::vector<ScriptLine> script;
  if (auto path = core::get_env("KORVEL_REPLAY")) script = load_script(*path);
  return std::make_unique<ReplayDesktop>(std::move(script), clock);
}

}  // namespace korvel::platform::replay
