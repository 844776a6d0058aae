#include "installer/install_config.h"

#include "config/ini.h"
#include "core/utf8.h"

namespace korvel::installer {
namespace {

// The reader expands percent signs and takes indented lines as continuations, and the writer
// refuses control characters: a stored value must survive all three. Line breaks, tabs and
// other controls (C1 included, two bytes in UTF-8) become one blank.
std::string stored_form(const std::string& value) {
  std::string flat;
  for (size_t i = 0; i < value.size(); ++i) {
    const char ch = value[i];
    const auto b = static_cast<unsigned char>(ch);
    const bool c1 = b == 0xc2 && i + 1 < value.size() &&
                    static_cast<unsigned char>(value[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(value[i + 1]) <= 0x9f;
    if (b < 0x20 || b == 0x7f || c1) {
      if (c1) ++i;
      if (!flat.empty() && flat.back() != ' ') flat += ' ';
    } else if (ch == '%') {
      flat += "%%";
    } else {
      flat += ch;
    }
  }
  return core::trim(flat);
}

}  // namespace

std::string merge_config(const std::optional<std::string>& existing,
                         const std::map<std::string, std::string>& values,
                         const std::string& computer_name) {
  config::IniFile ini = existing ? config::IniFile::parse(*existing, "config.ini")
                                 : config::IniFile::parse("", "config.ini");
  for (const auto& p : INSTALL_PROPERTIES) {
    auto it = values.find(p.property);
    const std::string value = it == values.end() ? "" : stored_form(it->second);
    if (!value.empty()) {
      ini.set(p.section, p.key, value);
    } else if (std::string(p.property) == "MACHINE_ID" && !computer_name.empty()) {
      const auto have = ini.get_raw(p.section, p.key);
      if (!have || core::trim(*have).empty()) ini.set(p.section, p.key, stored_form(computer_name));
    }
  }
  return ini.serialise();
}

}  // namespace korvel::installer
