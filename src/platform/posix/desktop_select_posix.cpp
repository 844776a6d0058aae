#include <stdexcept>

#include "core/env.h"
#include "platform/desktop.h"
#include "platform/replay/make_replay.h"

namespace korvel::platform {

std::unique_ptr<Desktop> make_desktop() {
  const std::string kind = core::get_env("KORVEL_PLATFORM").value_or("replay");
  if (kind == "replay") return replay::make_replay_desktop();
  if (kind == "win32") {
    throw std::runtime_error("KORVEL_PLATFORM=win32 needs the Windows build of this program");
  }
  throw std::runtime_error("KORVEL_PLATFORM must be \"replay\" or \"win32\", not \"" + kind + "\"");
}

}  // namespace korvel::platform
