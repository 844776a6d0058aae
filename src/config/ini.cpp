#include "config/ini.h"

#include <algorithm>
#include <cstdio>

#include "core/utf8.h"

namespace korvel::config {
namespace {

constexpr std::string_view kDefaultSection = "DEFAULT";
constexpr int kMaxInterpolationDepth = 10;

std::string* find_entry(IniFile::Entries& entries, std::string_view key) {
  for (auto& [k, v] : entries) {
    if (k == key) return &v;
  }
  return nullptr;
}

const std::string* find_entry(const IniFile::Entries& entries, std::string_view key) {
  for (const auto& [k, v] : entries) {
    if (k == key) return &v;
  }
  return nullptr;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

size_t indent_of(const std::string& line) {
  const std::u32string cps = core::decode_utf8(line);
  size_t n = 0;
  while (n < cps.size() && core::is_space(cps[n])) ++n;
  return n;
}

// The first character in `text` that the reader would not give back as written: a carriage
// return or line feed (the reader breaks lines at both; a value's line feed is written as a
// continuation, so `allow_line_feed` lets it through) and NUL, which other readers of the
// file take as its end. Everything else, tabs included, reads back unchanged.
std::optional<char32_t> first_unreadable(std::string_view text, bool allow_line_feed) {
  for (const char ch : text) {
    if (ch == '\n' && allow_line_feed) continue;
    if (ch == '\r' || ch == '\n' || ch == '\0') return static_cast<unsigned char>(ch);
  }
  return std::nullopt;
}

std::string code_point_name(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

void check_writable(std::string_view section, std::string_view key, std::string_view value) {
  const auto refuse = [&](std::string_view what, char32_t cp) {
    throw IniValueError("config.ini " + std::string(what) + " [" + std::string(section) + "] " +
                        core::to_lower(key) + " holds control character " + code_point_name(cp));
  };
  if (auto cp = first_unreadable(section, false)) refuse("section", *cp);
  if (auto cp = first_unreadable(key, false)) refuse("key", *cp);
  if (auto cp = first_unreadable(value, true)) refuse("value of", *cp);
}

std::string where(std::string_view source, size_t lineno) {
  return "File contains parsing errors: " + std::string(source) + "\n\t[line " +
         std::to_string(lineno) + "]";
}

}  // namespace

IniFile IniFile::parse(std::string_view text, std::string_view source) {
  // Values are collected as lists of lines, because continuation lines may follow any key
  // line, and joined at the end.
  struct PendingValue {
    int section;  // index into sections_, -1 for [DEFAULT]
    std::string key;
    std::vector<std::string> lines;
  };
  IniFile ini;
  std::vector<PendingValue> values;
  std::vector<std::pair<int, std::string>> seen_keys;
  std::optional<int> cursect;       // open section, -1 for [DEFAULT]
  std::optional<size_t> openvalue;  // index into values of the key being continued
  size_t indent_level = 0;

  const auto lines = split_lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const size_t lineno = i + 1;
    const std::string stripped = core::trim(line);
    const bool comment = !stripped.empty() && (stripped[0] == '#' || stripped[0] == ';');
    if (stripped.empty() || comment) {
      // A blank line inside a value is kept (trailing ones are trimmed at the end).
      if (!comment && openvalue) values[*openvalue].lines.emplace_back();
      continue;
    }
    const size_t cur_indent = indent_of(line);
    if (openvalue && cur_indent > indent_level) {
      values[*openvalue].lines.push_back(stripped);
      continue;
    }
    indent_level = cur_indent;
    const size_t close = stripped.rfind(']');
    if (stripped[0] == '[' && close != std::string::npos && close >= 2) {
      const std::string name = stripped.substr(1, close - 1);
      openvalue.reset();
      if (name == kDefaultSection) {
        cursect = -1;
        continue;
      }
      if (ini.find_section(name)) {
        throw IniParseError("While reading from " + std::string(source) + " [line " +
                            std::to_string(lineno) + "]: section '" + name + "' already exists");
      }
      ini.sections_.push_back(Section{name, {}});
      cursect = static_cast<int>(ini.sections_.size()) - 1;
      continue;
    }
    if (!cursect) {
      throw IniParseError("File contains no section headers.\nfile: " + std::string(source) +
                          ", line: " + std::to_string(lineno) + "\n" + line);
    }
    const size_t delim = stripped.find_first_of("=:");
    std::string key =
        delim == std::string::npos ? "" : core::to_lower(core::trim(stripped.substr(0, delim)));
    if (key.empty()) throw IniParseError(where(source, lineno) + " " + line);
    const auto seen = std::make_pair(*cursect, key);
    if (std::find(seen_keys.begin(), seen_keys.end(), seen) != seen_keys.end()) {
      const std::string section_name =
          *cursect < 0 ? std::string(kDefaultSection) : ini.sections_[*cursect].name;
      throw IniParseError("While reading from " + std::string(source) + " [line " +
                          std::to_string(lineno) + "]: option '" + key + "' in section '" +
                          section_name + "' already exists");
    }
    seen_keys.push_back(seen);
    values.push_back(PendingValue{*cursect, key, {core::trim(stripped.substr(delim + 1))}});
    openvalue = values.size() - 1;
  }

  for (auto& v : values) {
    std::string joined;
    for (size_t i = 0; i < v.lines.size(); ++i) {
      if (i) joined += '\n';
      joined += v.lines[i];
    }
    while (!joined.empty() && static_cast<unsigned char>(joined.back()) < 0x80 &&
           core::is_space(static_cast<unsigned char>(joined.back()))) {
      joined.pop_back();
    }
    Entries& target = v.section < 0 ? ini.defaults_ : ini.sections_[v.section].entries;
    target.emplace_back(std::move(v.key), std::move(joined));
  }
  return ini;
}

const IniFile::Section* IniFile::find_section(std::string_view name) const {
  for (const auto& s : sections_) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

IniFile::Section* IniFile::find_section(std::string_view name) {
  for (auto& s : sections_) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

bool IniFile::has_section(std::string_view section) const {
  return find_section(section) != nullptr;
}

std::optional<std::string> IniFile::get_raw(std::string_view section, std::string_view key) const {
  const Section* s = find_section(section);
  if (!s) return std::nullopt;
  const std::string lower = core::to_lower(key);
  if (const std::string* v = find_entry(s->entries, lower)) return *v;
  if (const std::string* v = find_entry(defaults_, lower)) return *v;
  return std::nullopt;
}

std::optional<std::string> IniFile::get(std::string_view section, std::string_view key) const {
  auto raw = get_raw(section, key);
  if (!raw) return std::nullopt;
  return interpolate(section, core::to_lower(key), *raw, 1);
}

std::string IniFile::interpolate(std::string_view section, std::string_view key,
                                 std::string_view rest, int depth) const {
  if (depth > kMaxInterpolationDepth) {
    throw IniInterpolationError("Recursion limit exceeded in value substitution: option '" +
                                std::string(key) + "' in section '" + std::string(section) + "'");
  }
  std::string out;
  while (!rest.empty()) {
    const size_t p = rest.find('%');
    if (p == std::string_view::npos) {
      out += rest;
      break;
    }
    out += rest.substr(0, p);
    rest.remove_prefix(p);
    const char c = rest.size() > 1 ? rest[1] : '\0';
    if (c == '%') {
      out += '%';
      rest.remove_prefix(2);
    } else if (c == '(') {
      const size_t close = rest.find(')');
      if (close == std::string_view::npos || close == 2 || close + 1 >= rest.size() ||
          rest[close + 1] != 's') {
        throw IniInterpolationError("bad interpolation variable reference '" + std::string(rest) +
                                    "'");
      }
      const std::string var = core::to_lower(rest.substr(2, close - 2));
      rest.remove_prefix(close + 2);
      auto value = get_raw(section, var);
      if (!value) {
        throw IniInterpolationError("Bad value substitution: option '" + std::string(key) +
                                    "' in section '" + std::string(section) +
                                    "' contains an interpolation key '" + var +
                                    "' which is not a valid option name.");
      }
      if (value->find('%') != std::string::npos) {
        out += interpolate(section, key, *value, depth + 1);
      } else {
        out += *value;
      }
    } else {
      throw IniInterpolationError("'%' must be followed by '%' or '(', found: '" +
                                  std::string(rest) + "'");
    }
  }
  return out;
}

void IniFile::add_section(std::string_view section) {
  check_writable(section, "", "");
  if (!find_section(section)) sections_.push_back(Section{std::string(section), {}});
}

void IniFile::set(std::string_view section, std::string_view key, std::string_view value) {
  check_writable(section, key, value);
  add_section(section);
  Section* s = find_section(section);
  const std::string lower = core::to_lower(key);
  if (std::string* v = find_entry(s->entries, lower)) {
    *v = value;
  } else {
    s->entries.emplace_back(lower, std::string(value));
  }
}

bool IniFile::erase(std::string_view section, std::string_view key) {
  Section* s = find_section(section);
  Entries* entries = section == kDefaultSection ? &defaults_ : s ? &s->entries : nullptr;
  if (!entries) return false;
  const std::string lower = core::to_lower(key);
  const auto it = std::find_if(entries->begin(), entries->end(),
                               [&lower](const auto& entry) { return entry.first == lower; });
  if (it == entries->end()) return false;
  entries->erase(it);
  return true;
}

std::string IniFile::serialise() const {
  std::string out;
  auto write_section = [&out](std::string_view name, const Entries& entries) {
    out += "[" + std::string(name) + "]\n";
    for (const auto& [k, v] : entries) {
      check_writable(name, k, v);
      out += k + " = ";
      for (char ch : v) {
        out += ch;
        if (ch == '\n') out += '\t';
      }
      out += '\n';
    }
    out += '\n';
  };
  if (!defaults_.empty()) write_section(kDefaultSection, defaults_);
  for (const auto& s : sections_) write_section(s.name, s.entries);
  return out;
}

}  // namespace korvel::config
