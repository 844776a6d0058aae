#include "config/legacy_sources.h"

#include "core/text_file.h"
#include "core/utf8.h"

namespace korvel::config {
namespace {

bool is_identifier(const std::string& s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
      return false;
    }
  }
  return true;
}

}  // namespace

LegacySource parse_legacy_source(std::string_view text, const std::string& source_name) {
  LegacySource values;
  size_t lineno = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = core::trim(text.substr(start, end - start));
    start = end + 1;
    ++lineno;
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    const std::string key = eq == std::string::npos ? "" : core::trim(line.substr(0, eq));
    if (!is_identifier(key)) {
      throw LegacySourceError("cannot parse " + source_name + " line " + std::to_string(lineno) +
                              ": expected NAME = value");
    }
    std::string value = core::trim(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) {
      if (value.back() != value.front()) {
        throw LegacySourceError("cannot parse " + source_name + " line " + std::to_string(lineno) +
                                ": unterminated quote");
      }
      value = value.substr(1, value.size() - 2);
    }
    values[key] = value;
  }
  return values;
}

LegacySource load_legacy_source(const std::filesystem::path& home, const std::string& name) {
  const auto path = home / (name + ".env");
  auto text = core::read_file(path);
  if (!text) return {};
  return parse_legacy_source(*text, core::path_to_utf8(path));
}

}  // namespace korvel::config
