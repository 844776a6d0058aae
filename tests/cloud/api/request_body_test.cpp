#include "services/cloud/api/request_body.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace korvel::cloud::api {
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

TEST(RequestBodyTest, PeekDecodesAndRefusesAsTheParserDoes) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"client_key": "acme"})", "acme"},
      {R"({"client\u005fkey": "a\"c\u00e9"})", "a\"c\u00e9"},
      {"{\"client_key\": \"caf\xc3\xa9\"}", "caf\xc3\xa9"},
      {R"( {"n": -0.5e+3, "t": true, "f": false, "z": null, "a": [[], {}], "client_key": "x"} )",
       "x"},
      {R"({"client_key": 1})", std::nullopt},  // present, not a string: left out
      // Invalid: each refused by the full parser too.
      {"{\"client_key\": \"a\x01\"}", std::nullopt},
      {R"({"client_key": "a\q"})", std::nullopt},
      {R"({"client_key": "\u12"})", std::nullopt},
      {"{\"client_key\": \"\xff\"}", std::nullopt},
      {R"({"n": 01, "client_key": "a"})", std::nullopt},
      {R"({"n": 1., "client_key": "a"})", std::nullopt},
      {R"({"n": tru, "client_key": "a"})", std::nullopt},
      {R"({"client_key": "a"} x)", std::nullopt},
      {R"({"client_key" "a"})", std::nullopt},
      {R"({"client_key": "a",})", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const auto peeked = peek_top_level_strings(text, {"client_key"});
    const bool valid = parse_body(text).has_value();
    EXPECT_EQ(peeked.has_value(), valid);
    if (!peeked) continue;
    const auto it = peeked->find("client_key");
    EXPECT_EQ(it == peeked->end() ? std::nullopt : std::optional<std::string>(it->second),
              expected);
  }
  // A body of nothing but brackets and commas is walked like any other.
  std::string empties = R"({"client_key": "acme", "rows": [)";
  for (int i = 0; i < 1'000'000; ++i) empties += "{},";
  empties += "{}]}";
  const auto peeked = peek_top_level_strings(empties, {"client_key"});
  ASSERT_TRUE(peeked.has_value());
  EXPECT_EQ(peeked->at("client_key"), "acme");
  EXPECT_FALSE(parse_body(empties).has_value());  // over the count of values
}

}  // namespace
}  // namespace korvel::cloud::api
