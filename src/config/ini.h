// config.ini reading and re-writing. Sections are case-sensitive, keys case-insensitive
// (kept lower-case), "=" or ":" separate key and value, whole-line "#"/";" comments,
// deeper-indented lines continue a value, [DEFAULT] supplies every section, and values
// expand "%%" and "%(key)s" when read. Immutable once parsed; any thread may read.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel::config {

class IniParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value, key or section name holding a character the reader would not give back as
// written: a carriage return, NUL, or a line feed outside a value (inside one it is written
// as a continuation). The reader breaks lines at a carriage return too, so a value holding
// one would plant keys and sections of its own.
class IniValueError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A bad percent sequence (or a reference to a missing key), raised when the key is read.
class IniInterpolationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IniFile {
 public:
  using Entries = std::vector<std::pair<std::string, std::string>>;  // lower-case key, raw value
  struct Section {
    std::string name;
    Entries entries;
  };

  // Parses UTF-8 text; throws IniParseError naming the line.
  static IniFile parse(std::string_view text, std::string_view source_name = "<string>");

  bool has_section(std::string_view section) const;
  // Expanded value of section/key (falling back to [DEFAULT]); nullopt when the section or
  // key is missing. Throws IniInterpolationError on a bad percent sequence.
  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  // Raw value without expansion.
  std::optional<std::string> get_raw(std::string_view section, std::string_view key) const;

  // Sets a raw value (key stored lower-case), adding the section at the end when missing.
  // Throws IniValueError, changing nothing, for a carriage return or NUL in the value, or a
  // line break or NUL in the section or key.
  void set(std::string_view section, std::string_view key, std::string_view value);
  void add_section(std::string_view section);
  // Removes section/key ("DEFAULT" names the defaults); false when it was not there.
  bool erase(std::string_view section, std::string_view key);

  // The file re-serialised: [DEFAULT] first when it has keys, then sections in read order,
  // "key = value" lines, multi-line values continued with a tab, a blank line after each
  // section. Comments are not kept. Throws IniValueError for a value the file cannot carry,
  // so nothing is written from it.
  std::string serialise() const;

  const std::vector<Section>& sections() const { return sections_; }
  const Entries& defaults() const { return defaults_; }

 private:
  const Section* find_section(std::string_view name) const;
  Section* find_section(std::string_view name);
  std::string interpolate(std::string_view section, std::string_view key, std::string_view raw,
                          int depth) const;

  Entries defaults_;
  std::vector<Section> sections_;
};

}  // namespace korvel::config
