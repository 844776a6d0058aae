#include "services/cloud/request_body.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace korvel::cloud
