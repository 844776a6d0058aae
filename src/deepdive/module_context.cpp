#include "deepdive/module_context.h"

#include "platform/console.h"

namespace korvel::deepdive {

void ModuleContext::print(std::string_view line) const {
  if (console) {
    console(line);
  } else {
    platform::console_line(line);
  }
}

}  // namespace korvel::deepdive
