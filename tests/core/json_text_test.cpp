#include "core/json_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace korvel::core {
namespace {

TEST(FormatReal, ShortestRoundTripWithAtLeastOneDecimal) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {3.0, "3.0"},
      {12.5, "12.5"},
      {0.1, "0.1"},
      {-0.0, "-0.0"},
      {1e16, "1e+16"},
      {1e15, "1000000000000000.0"},
      {1e-5, "1e-05"},
      {0.0001, "0.0001"},
      {1.2345678901234568e+17, "1.2345678901234568e+17"},
      {0.74, "0.74"},
      {2.675, "2.675"},
      {1.5e-7, "1.5e-07"},
      {1e100, "1e+100"},
      {123.456, "123.456"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_real(c.value), c.text) << c.text;
}

TEST(Dumps, CompactFormKeepsKeyOrderAndTypes) {
  Json j;
  j["zeta"] = 1;
  j["alpha"] = 3.0;
  j["list"] = Json::array({1, 2.5, nullptr, true});
  j["empty"] = Json::object();
  EXPECT_EQ(dumps(j), R"({"zeta": 1, "alpha": 3.0, "list": [1, 2.5, null, true], "empty": {}})");
}

TEST(Dumps, EscapesNonAsciiAndControlCharacters) {
  EXPECT_EQ(dumps(Json("\xC3\x9c"
                       "bersicht")),
            R"("\u00dcbersicht")");
  EXPECT_EQ(dumps(Json("\xF0\x9F\x98\x80")), R"("\ud83d\ude00")");  // surrogate pair
  EXPECT_EQ(dumps(Json("a\"b\\c\n\t\x01\x7f")), R"("a\"b\\c\n\t\u0001\u007f")");
  EXPECT_EQ(dumps(Json("\xE2\x80\x94")), R"("\u2014")");
  // Invalid UTF-8 cannot leak raw bytes into the text.
  EXPECT_EQ(dumps(Json(std::string("a\xFF"))), R"("a\ufffd")");
}

TEST(DumpsIndented, MatchesRunRecordLayout) {
  Json j;
  j["a"] = Json::array({1, Json::object()});
  j["b"] = {{"c", Json::array()}};
  EXPECT_EQ(dumps_indented(j),
            "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": {\n    \"c\": []\n  }\n}");
}

TEST(ParseJson, RejectsInvalidText) {
  EXPECT_FALSE(parse_json("{nope").has_value());
  auto j = parse_json(R"({"b": 1, "a": 2.0})");
  ASSERT_TRUE(j.has_value());
  EXPECT_EQ(dumps(*j), R"({"b": 1, "a": 2.0})");
}

}  // namespace
}  // namespace korvel::core
