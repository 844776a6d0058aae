// Replay scripts (JSON Lines of desktop changes and input).
#include "fuzz/fuzz_support.h"
#include "platform/replay/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    (void)korvel::platform::replay::parse_script(korvel::fuzz::as_text(data, size), "script");
  } catch (const korvel::platform::replay::ScriptError&) {
  }
  return 0;
}
