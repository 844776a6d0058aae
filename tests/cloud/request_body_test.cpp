#include "services/cloud/request_body.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace korvel::cloud {
namespace {

TEST(RequestBodyTest, NestingDepthIgnoresBracketsInStrings) {
  const std::pair<std::string, int> cases[] = {
      {"1", 0},
      {"{}", 1},
      {R"({"a": [1, {"b": []}]})", 4},
      {R"(["[[[[", "\"{{{"])", 1},
      {R"({"a\\": "]]]"})", 1},
  };
  for (const auto& [text, depth] : cases) EXPECT_EQ(json_nesting_depth(text), depth) << text;
}

TEST(RequestBodyTest, RefusesInvalidAndTooDeepBodies) {
  const std::string at_limit = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  const std::string too_deep = "[" + at_limit + "]";
  EXPECT_TRUE(parse_body(at_limit).has_value());
  EXPECT_FALSE(parse_body(too_deep).has_value());
  // A huge depth must not exhaust the stack either.
  EXPECT_FALSE(parse_body(std::string(1'000'000, '[')).has_value());
  for (const char* bad : {"", "{", "{\"a\": }", "[1,]", "\"\xff\""}) {
    EXPECT_FALSE(parse_body(bad).has_value()) << bad;
  }
}

TEST(RequestBodyTest, ValueCountIsBoundedBeforeTheDocumentIsBuilt) {
  // The array itself plus its elements: exactly kMaxJsonValues passes, one more is refused.
  const auto array_of = [](size_t values) {
    std::string text = "[";
    for (size_t i = 1; i < values; ++i) text += i > 1 ? ",{}" : "{}";
    return text + "]";
  };
  EXPECT_TRUE(parse_body(array_of(kMaxJsonValues)).has_value());
  EXPECT_FALSE(parse_body(array_of(kMaxJsonValues + 1)).has_value());
}

TEST(RequestBodyTest, PeekReadsTopLevelStringsOnly) {
  const auto peeked = peek_top_level_strings(
      R"({"client_key": "acme", "rows": [{"machine_id": "X"}], "machine_id": "M1", "kind": 3})",
      {"client_key", "machine_id", "kind"});
  ASSERT_TRUE(peeked.has_value());
  const std::map<std::string, std::string> expected = {{"client_key", "acme"},
                                                       {"machine_id", "M1"}};
  EXPECT_EQ(*peeked, expected);
  // Nested members never stand in for missing top-level ones.
  EXPECT_EQ(peek_top_level_strings(R"({"rows": {"client_key": "acme"}})", {"client_key"}),
            (std::map<std::string, std::string>{}));
  for (const char* bad : {"[]", "\"x\"", "{", R"({"a": 1,})", ""}) {
    EXPECT_FALSE(peek_top_level_strings(bad, {"a"}).has_value()) << bad;
  }
}

}  // namespace
}  // namespace korvel::cloud
