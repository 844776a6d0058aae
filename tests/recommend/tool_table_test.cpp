#include "recommend/tool_table.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "recommend/display_names.h"

namespace korvel::recommend {
namespace {

std::string defaults_except(const std::string& missing) {
  std::string out;
  for (auto t : vocabulary::PATTERN_TYPES) {
    if (t == missing) continue;
    out += std::string(out.empty() ? "" : ",") + R"({"types": [")" + std::string(t) +
           R"("], "tool": "T", "complexity": "Low"})";
  }
  return out;
}

std::string table(const std::string& extra, const std::string& missing = "") {
  std::string d = defaults_except(missing);
  return R"({"format": 1, "tools": [)" + extra + (extra.empty() || d.empty() ? "" : ",") + d + "]}";
}

TEST(ToolTable, TheShippedTableLoads) {
  const ToolTable t = load_tool_table(KORVEL_TOOL_TABLE);
  for (auto type : vocabulary::PATTERN_TYPES) EXPECT_NO_THROW(t.pick(type, {}, "")) << type;
}

TEST(ToolTable, FirstFittingEntryWins) {
  const ToolTable t = parse_tool_table(
      table(
          R"({"types": ["sap_tcode_loop"], "apps": ["SAP", "Microsoft Excel"], "tool": "Both", "complexity": "High"},
               {"types": ["sap_tcode_loop"], "tools_used": ["Winshuttle"], "tool": "Theirs", "complexity": "Medium", "why": "owned"})"),
      "t");
  EXPECT_EQ(t.pick("sap_tcode_loop", {"SAP", "Microsoft Excel"}, "").tool, "Both");
  EXPECT_EQ(t.pick("sap_tcode_loop", {"SAP"}, "we use winshuttle daily").tool, "Theirs");
  EXPECT_EQ(t.pick("sap_tcode_loop", {"SAP"}, "Excel").tool, "T");
}

TEST(ToolTable, MalformedTablesSayWhatIsWrong) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{", "tool table t: not valid JSON"},
      {"[]", "tool table t: the top level must be an object"},
      {R"({"format": 2, "tools": []})", "tool table t: \"format\" must be 1"},
      {R"({"format": 1, "tools": [], "x": 1})", "tool table t: unknown key \"x\""},
      {R"({"format": 1, "tools": []})", "tool table t: \"tools\" must be a non-empty list"},
      {table(R"({"types": ["copy_paste"], "tool": "X", "complexity": "Low"})"),
       "tool table t: entry 1: unknown pattern type \"copy_paste\""},
      {table(R"({"types": ["sap_tcode_loop"], "tool": "X", "complexity": "Easy"})"),
       "tool table t: entry 1: complexity must be Low, Medium or High, not \"Easy\""},
      {table(R"({"types": ["sap_tcode_loop"], "tool": " ", "complexity": "Low"})"),
       "tool table t: entry 1: \"tool\" is empty"},
      {table(R"({"types": ["sap_tcode_loop"], "tool": "X", "complexity": "Low", "apps": "SAP"})"),
       "tool table t: entry 1: \"apps\" must be a list of texts"},
      {table(R"({"types": ["sap_tcode_loop"], "tool": "X", "complexity": "Low", "note": "n"})"),
       "tool table t: entry 1: unknown key \"note\""},
      {table("", "excel_sheet_rework"),
       "tool table t: no default entry (without apps and tools_used) for excel_sheet_rework"},
  };
  for (const auto& [text, message] : cases) {
    try {
      parse_tool_table(text, "t");
      ADD_FAILURE() << "accepted: " << text;
    } catch (const ToolTableError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

TEST(ToolTable, AMissingFileIsAClearError) {
  const auto path = std::filesystem::temp_directory_path() / "korvel-no-such-tools.json";
  try {
    load_tool_table(path);
    FAIL();
  } catch (const ToolTableError& e) {
    EXPECT_NE(std::string(e.what()).find("is missing or unreadable"), std::string::npos);
  }
}

// The texts and the tool table use korvel-recommend's own names: the engine's leave some
// process names as they are.
TEST(ToolTable, DisplayNamesAndTheShippedEntryForExcelWithSap) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"saplogon", "SAP GUI"},
      {"SAP", "SAP GUI"},
      {"QBW32.EXE", "QuickBooks"},
      {"Quickbooks", "QuickBooks"},
      {"xero", "Xero"},
      {"EXCEL.EXE", "Microsoft Excel"},
      {"Microsoft Excel", "Microsoft Excel"},
      {"Acrobat", "Adobe Acrobat"},
      {"SomeTool", "SomeTool"}};
  for (const auto& [raw, shown] : names) EXPECT_EQ(display_name(raw), shown) << raw;
  const ToolTable t = load_tool_table(KORVEL_TOOL_TABLE);
  EXPECT_EQ(
      t.pick("copy_paste_flow", {display_name("Microsoft Excel"), display_name("saplogon")}, "")
          .tool,
      "LSMW or SAP GUI scripting fed from the Excel sheet");
}

}  // namespace
}  // namespace korvel::recommend
