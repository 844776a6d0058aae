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

void ModuleContext::report(LogLevel level, std::string_view message) const {
  if (error_log) {
    error_log(level, message);
  } else {
    print(message);
  }
}

}  // namespace korvel::deepdive
