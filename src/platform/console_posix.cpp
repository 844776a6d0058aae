#include "platform/console.h"

namespace korvel::platform {

void prepare_console() {}

}  // namespace korvel::platform
