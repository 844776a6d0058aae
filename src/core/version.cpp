#include "core/version.h"

namespace korvel::core {

std::string_view version() { return KORVEL_VERSION; }

}  // namespace korvel::core
