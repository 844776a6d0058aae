#include <gtest/gtest.h>

#include "platform/replay/script.h"

namespace korvel::platform::replay {
namespace {

TEST(ReplayScript, ParsesEveryKindOfLine) {
  const std::string text =
      "{\"t\": 0, \"focus\": {\"title\": \"Summary - Budget.xlsx - Excel\", \"process\": "
      "\"EXCEL.EXE\"}}\n"
      "{\"t\": 0, \"windows\": [\"Zoom Meeting\", \"Inbox - Outlook\"]}\n"
      "\n"
      "{\"t\": 4.2, \"clipboard\": {\"text\": \"a\\tb\"}}\r\n"
      "{\"t\": 4.5, \"clipboard\": {\"image\": true}}\n"
      "{\"t\": 4.6, \"clipboard\": {\"busy\": true}}\n"
      "{\"t\": 5, \"click\": {\"x\": 812, \"y\": 433}}\n"
      "{\"t\": 6, \"keys\": 3}\n"
      "{\"t\": 7, \"com\": {\"word\": \"Report.docx\", \"powerpoint\": {\"deck\": \"Q3.pptx\", "
      "\"slide\": 3}, \"sap\": {\"transaction\": \"VA01\", \"system\": \"PRD\", \"screen\": "
      "100}}}\n"
      "{\"t\": 9, \"focus\": {\"title\": \"x\", \"process\": null}}\n"
      "{\"t\": 60, \"tray\": \"pause\"}\n"
      "{\"t\": 75, \"dialog\": \"primary\"}";
  auto lines = parse_script(text, "day.jsonl");
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0].focus->process, "EXCEL.EXE");
  EXPECT_EQ(lines[1].windows->size(), 2u);
  EXPECT_EQ(lines[2].line_number, 4);
  EXPECT_EQ(lines[2].clipboard->text, "a\tb");
  EXPECT_EQ(lines[3].clipboard->kind, ClipboardWrite::Kind::image);
  EXPECT_EQ(lines[4].clipboard->kind, ClipboardWrite::Kind::busy);
  EXPECT_EQ(lines[5].click->x, 812);
  EXPECT_TRUE(lines[5].is_input());
  EXPECT_EQ(lines[6].keys, 3);
  EXPECT_EQ(lines[7].com->word, "Report.docx");
  EXPECT_EQ(lines[7].com->powerpoint->slide, 3);
  EXPECT_EQ(lines[7].com->sap->screen_number, 100);
  EXPECT_FALSE(lines[7].is_input());
  EXPECT_TRUE(lines[8].has_focus);
  EXPECT_FALSE(lines[8].focus->process.has_value());
  EXPECT_EQ(*lines[9].tray, "pause");
  EXPECT_EQ(*lines[10].dialog, "primary");
}

TEST(ReplayScript, RejectsMalformedLinesNamingTheLine) {
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"{\"t\": 1, \"focus\": {\"title\": \"a\"}, \"colour\": 3}",
       "line 2: unknown key \"colour\""},
      {"{\"t\": 1, \"focus\": {\"title\": \"a\", \"pid\": 4}}", "line 2: unknown key \"pid\""},
      {"{\"focus\": {\"title\": \"a\"}}", "line 2: \"t\""},
      {"{\"t\": 0.5, \"keys\": 1}", "line 2: \"t\" goes back in time"},
      {"{\"t\": -1, \"keys\": 1}", "line 2: \"t\" must be zero or more"},
      {"{\"t\": 2, \"keys\": 0}", "line 2: \"keys\""},
      {"{\"t\": 2, \"keys\": 1.5}", "line 2: \"keys\" must be a whole number"},
      {"{\"t\": 2, \"click\": {\"x\": 1}}", "line 2: \"click\" needs"},
      {"{\"t\": 2, \"clipboard\": {\"text\": \"a\", \"image\": true}}",
       "line 2: \"clipboard\" needs exactly one"},
      {"{\"t\": 2, \"clipboard\": {\"image\": false}}",
       "line 2: \"clipboard\".\"image\" must be true"},
      {"{\"t\": 2, \"tray\": \"exit\"}", "line 2: \"tray\" must be one of"},
      {"{\"t\": 2, \"dialog\": 1}", "line 2: \"dialog\" must be a string"},
      {"{\"t\": 2, \"com\": {\"excel\": \"x\"}}", "line 2: unknown key \"excel\""},
      {"{\"t\": 2}", "line 2: the line changes nothing"},
      {"[1, 2]", "line 2: each line must be a JSON object"},
      {"{\"t\": 2, \"keys\": 1", "line 2: not valid JSON"},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("{\"t\": 1, \"keys\": 1}\n") + c.line + "\n";
    try {
      parse_script(text, "s.jsonl");
      ADD_FAILURE() << "accepted: " << c.line;
    } catch (const ScriptError& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("s.jsonl ") + c.message), std::string::npos)
          << e.what();
    }
  }
}

TEST(ReplayScript, MissingFileIsAScriptError) {
  EXPECT_THROW(load_script("/nonexistent/korvel/script.jsonl"), ScriptError);
}

}  // namespace
}  // namespace korvel::platform::replay
