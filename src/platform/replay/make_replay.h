// Builds the replay desktop the environment asks for (KORVEL_REPLAY, else a still desktop
// with no window and an empty clipboard), on the process clock. Start-up thread only.
#pragma once

#include <memory>

#include "platform/desktop.h"

namespace korvel::platform::replay {

std::unique_ptr<Desktop> make_replay_desktop();

}  // namespace korvel::platform::replay
