#include "platform/desktop.h"

#include "core/text_file.h"
#include "platform/platform_error.h"

namespace korvel::platform {

void Desktop::open_page(const std::filesystem::path& page) {
  throw PlatformError("this desktop cannot open " + core::path_to_utf8(page));
}

}  // namespace korvel::platform
