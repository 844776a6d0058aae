// config.ini text: parsing, every expanded value, and the re-written file read back to the
// same raw values (the sync re-writes config.ini, so a value must survive the round trip).
#include <cstdlib>

#include "config/ini.h"
#include "config/narrow_text.h"
#include "fuzz/fuzz_support.h"

using korvel::config::IniFile;

namespace {

void read_every_value(const IniFile& ini) {
  for (const auto& section : ini.sections()) {
    for (const auto& [key, raw] : section.entries) {
      try {
        (void)ini.get(section.name, key);
      } catch (const korvel::config::IniInterpolationError&) {
      }
    }
    for (const auto& [key, raw] : ini.defaults()) {
      try {
        (void)ini.get(section.name, key);
      } catch (const korvel::config::IniInterpolationError&) {
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The file reaches the parser only through the encoding check, as in the program.
  const auto text = korvel::config::narrow_to_utf8(korvel::fuzz::as_text(data, size));
  if (!text) return 0;
  IniFile ini;
  try {
    ini = IniFile::parse(*text, "config.ini");
  } catch (const korvel::config::IniParseError&) {
    return 0;
  }
  read_every_value(ini);

  // The writer refuses a value it could not write back as it reads (see IniValueError).
  std::string rewritten;
  try {
    rewritten = ini.serialise();
  } catch (const korvel::config::IniValueError&) {
    return 0;
  }
  const IniFile again = IniFile::parse(rewritten, "rewritten");
  for (const auto& section : ini.sections()) {
    for (const auto& [key, raw] : section.entries) {
      if (again.get_raw(section.name, key) != raw) std::abort();
    }
  }
  return 0;
}
