// The three legacy sources, consulted only when config.ini was not read: files
// client_context.env, supabase_config.env and config.env in the data home, each holding
// NAME = value lines ("#" comments, blank lines, values optionally in single or double
// quotes). A missing file is an empty source; a malformed one is a start-up error.
#pragma once

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvel::config {

class LegacySourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using LegacySource = std::map<std::string, std::string>;

// The pure step over a file's text; throws LegacySourceError naming `source_name` and line.
LegacySource parse_legacy_source(std::string_view text, const std::string& source_name);

// Reads <home>/<name>.env; throws LegacySourceError naming the file and line.
LegacySource load_legacy_source(const std::filesystem::path& home, const std::string& name);

}  // namespace korvel::config
