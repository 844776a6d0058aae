// The consultancy's table of tool suggestions: an editable data file (assets/recommend/
// tools.json beside the executables, or in the source tree in a development run) that maps a
// pattern type and the applications involved to a tool and a complexity level. Pure after
// loading; any thread.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/pattern_types.h"

namespace korvel::recommend {

class ToolTableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ToolEntry {
  std::vector<std::string> types;
  std::vector<std::string> apps;        // all must be involved; empty: any
  std::vector<std::string> tools_used;  // one must appear in TOOLS_USED; empty: always
  std::string tool;
  std::string level;  // Low, Medium or High
  std::string why;
};

struct ToolTable {
  std::vector<ToolEntry> entries;

  // The first entry that fits; every type has a default entry, so one always does.
  const ToolEntry& pick(std::string_view type, const std::vector<std::string>& apps,
                        std::string_view tools_used) const;
};

// Throws ToolTableError naming `origin` and the entry at fault.
ToolTable parse_tool_table(std::string_view text, const std::string& origin);
// Throws ToolTableError when the file is missing, unreadable or malformed.
ToolTable load_tool_table(const std::filesystem::path& path);
// assets/recommend/tools.json under the application's base folder.
std::filesystem::path default_tool_table_path();

}  // namespace korvel::recommend
