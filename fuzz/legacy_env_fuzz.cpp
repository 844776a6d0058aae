// The legacy NAME = value files read when config.ini is absent.
#include "config/legacy_sources.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    (void)korvel::config::parse_legacy_source(korvel::fuzz::as_text(data, size), "config.env");
  } catch (const korvel::config::LegacySourceError&) {
  }
  return 0;
}
