#include "recommend/tool_table.h"

#include <algorithm>
#include <set>

#include "config/install_layout.h"
#include "core/json_text.h"
#include "core/text_file.h"
#include "core/utf8.h"

namespace korvel::recommend {
namespace {

using core::Json;

[[noreturn]] void fail(const std::string& origin, const std::string& what) {
  throw ToolTableError("tool table " + origin + ": " + what);
}

std::vector<std::string> string_list(const Json& entry, const char* key, const std::string& origin,
                                     const std::string& where, bool required) {
  std::vector<std::string> out;
  if (!entry.contains(key)) {
    if (required) fail(origin, where + ": \"" + key + "\" is missing");
    return out;
  }
  const Json& list = entry.at(key);
  if (!list.is_array()) fail(origin, where + ": \"" + key + "\" must be a list of texts");
  for (const Json& item : list) {
    if (!item.is_string() || core::trim(item.get<std::string>()).empty())
      fail(origin, where + ": \"" + key + "\" must hold non-empty texts");
    out.push_back(core::trim(item.get<std::string>()));
  }
  if (required && out.empty()) fail(origin, where + ": \"" + key + "\" is empty");
  return out;
}

std::string text_field(const Json& entry, const char* key, const std::string& origin,
                       const std::string& where, bool required) {
  if (!entry.contains(key)) {
    if (required) fail(origin, where + ": \"" + key + "\" is missing");
    return "";
  }
  const Json& v = entry.at(key);
  if (!v.is_string()) fail(origin, where + ": \"" + key + "\" must be a text");
  std::string text = core::trim(v.get<std::string>());
  if (required && text.empty()) fail(origin, where + ": \"" + key + "\" is empty");
  return text;
}

bool mentions(std::string_view haystack_lower, const std::string& word) {
  return haystack_lower.find(core::to_lower(word)) != std::string_view::npos;
}

}  // namespace

const ToolEntry& ToolTable::pick(std::string_view type, const std::vector<std::string>& apps,
                                 std::string_view tools_used) const {
  const std::string used = core::to_lower(tools_used);
  for (const ToolEntry& e : entries) {
    if (std::find(e.types.begin(), e.types.end(), type) == e.types.end()) continue;
    const bool apps_fit = std::all_of(e.apps.begin(), e.apps.end(), [&](const std::string& a) {
      return std::find(apps.begin(), apps.end(), a) != apps.end();
    });
    if (!apps_fit) continue;
    if (!e.tools_used.empty() &&
        std::none_of(e.tools_used.begin(), e.tools_used.end(),
                     [&](const std::string& w) { return mentions(used, w); }))
      continue;
    return e;
  }
  // parse_tool_table guarantees a default entry per type.
  throw ToolTableError("tool table has no entry for " + std::string(type));
}

ToolTable parse_tool_table(std::string_view text, const std::string& origin) {
  const auto doc = core::parse_json(text);
  if (!doc) fail(origin, "not valid JSON");
  if (!doc->is_object()) fail(origin, "the top level must be an object");
  for (const auto& [key, value] : doc->items()) {
    if (key != "format" && key != "about" && key != "tools")
      fail(origin, "unknown key \"" + key + "\"");
  }
  if (!doc->contains("format") || doc->at("format") != 1) fail(origin, "\"format\" must be 1");
  if (!doc->contains("tools") || !doc->at("tools").is_array() || doc->at("tools").empty())
    fail(origin, "\"tools\" must be a non-empty list");

  static const std::set<std::string> kKeys = {"types", "apps",       "tools_used",
                                              "tool",  "complexity", "why"};
  ToolTable table;
  std::set<std::string> with_default;
  int index = 0;
  for (const Json& item : doc->at("tools")) {
    ++index;
    const std::string where = "entry " + std::to_string(index);
    if (!item.is_object()) fail(origin, where + " is not an object");
    for (const auto& [key, value] : item.items()) {
      if (!kKeys.count(key)) fail(origin, where + ": unknown key \"" + key + "\"");
    }
    ToolEntry e;
    e.types = string_list(item, "types", origin, where, true);
    for (const auto& t : e.types) {
      if (!vocabulary::is_pattern_type(t))
        fail(origin, where + ": unknown pattern type \"" + t + "\"");
    }
    e.apps = string_list(item, "apps", origin, where, false);
    e.tools_used = string_list(item, "tools_used", origin, where, false);
    e.tool = text_field(item, "tool", origin, where, true);
    e.level = text_field(item, "complexity", origin, where, true);
    if (e.level != "Low" && e.level != "Medium" && e.level != "High")
      fail(origin, where + ": complexity must be Low, Medium or High, not \"" + e.level + "\"");
    e.why = text_field(item, "why", origin, where, false);
    if (e.apps.empty() && e.tools_used.empty()) with_default.insert(e.types.begin(), e.types.end());
    table.entries.push_back(std::move(e));
  }
  for (auto type : vocabulary::PATTERN_TYPES) {
    if (!with_default.count(std::string(type)))
      fail(origin, "no default entry (without apps and tools_used) for " + std::string(type));
  }
  return table;
}

ToolTable load_tool_table(const std::filesystem::path& path) {
  const std::string origin = core::path_to_utf8(path);
  const auto text = core::read_file(path);
  if (!text) throw ToolTableError("tool table " + origin + " is missing or unreadable");
  return parse_tool_table(*text, origin);
}

std::filesystem::path default_tool_table_path() {
  return config::application_base_dir() / "assets" / "recommend" / "tools.json";
}

}  // namespace korvel::recommend
