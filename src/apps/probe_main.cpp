// korvel-probe: prints what the desktop adapters see on this PC (window in front, clipboard
// change counter, reachable automation objects) and exits. Clipboard contents are never
// read for display.
#include <cstdio>
#include <string>

#include "apps/exit_status.h"
#include "core/console_encoding.h"
#include "platform/console.h"
#include "platform/desktop.h"

namespace {

void row(const std::string& label, const std::string& value) {
  korvel::platform::console_line("  " + label + ": " + value);
}

const char* yes_no(bool reachable) { return reachable ? "reachable" : "not reachable"; }

}  // namespace

int main() {
  using namespace korvel;
  core::use_utf8_console();
  std::unique_ptr<platform::Desktop> desktop;
  try {
    desktop = platform::make_desktop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvel-probe: %s\n", e.what());
    return apps::EXIT_USAGE;
  }
  platform::console_line("Korvel probe (" + desktop->kind() + " desktop)");
  try {
    auto window = desktop->focus().foreground();
    if (!window) {
      row("foreground window ", "none");
    } else {
      row("foreground process", window->process.value_or("(cannot be queried)"));
      row("foreground title  ", "\"" + window->title + "\"");
    }
    row("visible windows   ", std::to_string(desktop->focus().visible_titles().size()));
  } catch (const std::exception& e) {
    row("foreground window ", std::string("error: ") + e.what());
  }
  try {
    auto sequence = desktop->clipboard().sequence_number();
    row("clipboard sequence", sequence ? std::to_string(*sequence) : "unavailable");
  } catch (const std::exception& e) {
    row("clipboard sequence", std::string("error: ") + e.what());
  }
  try {
    auto apartment = desktop->com().enter_apartment();
    row("COM apartment     ",
        apartment && apartment->initialised() ? "initialised" : "not initialised");
    const auto reach = desktop->com().reachability();
    row("Word              ", yes_no(reach.word));
    row("PowerPoint        ", yes_no(reach.powerpoint));
    row("SAP GUI scripting ", yes_no(reach.sap_scripting));
  } catch (const std::exception& e) {
    row("COM               ", std::string("error: ") + e.what());
  }
  return apps::EXIT_OK;
}
