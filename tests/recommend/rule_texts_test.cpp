#include "recommend/rule_texts.h"

#include <gtest/gtest.h>

#include "vocabulary/pattern_types.h"

namespace korvel::recommend {
namespace {

TEST(RecommendTexts, NamesForTitles) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Weekly Report.docx", "Weekly Report"},
      {"Budget 2026.03.xlsx", "Budget 2026 03"},
      {"Plan (final).pptx", "Plan final"},
      {"Costs — Q3.xlsx", "Costs - Q3"},
      {"VA01", "VA01"},
      {"Microsoft Excel", "Microsoft Excel"},
      {"archive.backup-copy", "archive backup-copy"},
      {"  ", "(unnamed)"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(name_for_title(in), out) << in;
}

TEST(RecommendTexts, TemplatesFillEachNamedFactOnce) {
  TextFields f;
  f.a = "Microsoft Excel";
  f.object = "Plan {a}.docx";
  EXPECT_EQ(fill("{a} and {object}, {unknown} {", f),
            "Microsoft Excel and Plan {a}.docx, {unknown} {");
  EXPECT_EQ(fill("", f), "");
  for (auto type : vocabulary::PATTERN_TYPES) {
    const RuleTexts& t = texts_for(type);
    EXPECT_FALSE(t.title.empty()) << type;
    EXPECT_EQ(t.title.find('.'), std::string_view::npos) << type;
  }
  EXPECT_THROW(texts_for("unknown_kind"), std::logic_error);
}

}  // namespace
}  // namespace korvel::recommend
