#include "core/utf8.h"

#include <gtest/gtest.h>

namespace korvel::core {
namespace {

TEST(Utf8, LengthCountsCodePoints) {
  EXPECT_EQ(code_point_length("abc"), 3u);
  EXPECT_EQ(code_point_length("\xC3\x9c"
                              "bersicht"),
            9u);
  EXPECT_EQ(code_point_length("\xF0\x9F\x98\x80"), 1u);
  EXPECT_EQ(take_code_points("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
}

TEST(Utf8, TitleCaseStartsEachRunOfLetters) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"quickbooks", "Quickbooks"},
      {"sap_tcode_loop", "Sap_Tcode_Loop"},
      {"they're bill's 3d", "They'Re Bill'S 3D"},
      {"\xC3\x89"
       "COLE stra\xC3\x9f"
       "e",
       "\xC3\x89"
       "cole Stra\xC3\x9f"
       "e"},
      {"MICROSOFT excel", "Microsoft Excel"},
  };
  for (const auto& c : cases) EXPECT_EQ(title_case(c.in), c.out) << c.in;
}

TEST(Utf8, LowerAndUpperCoverNonAsciiLetters) {
  EXPECT_EQ(to_lower("EXCEL.EXE"), "excel.exe");
  EXPECT_EQ(to_lower("\xC3\x9C"
                     "BER \xD0\x9F\xD0\xA0"),
            "\xC3\xBC"
            "ber \xD0\xBF\xD1\x80");
  EXPECT_EQ(to_upper("stra\xC3\x9f"
                     "e"),
            "STRASSE");
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpace) {
  EXPECT_EQ(trim("  Chrome \t"), "Chrome");
  EXPECT_EQ(trim("\xC2\xA0x\xE3\x80\x80"), "x");
  EXPECT_EQ(trim("   "), "");
}

TEST(Utf8, DigitsOfEveryScriptAndNothingBesideTheirRuns) {
  const struct {
    char32_t cp;
    bool digit;
  } cases[] = {
      {U'/', false},    {U'0', true},    {U'9', true},     {U':', false},
      {0x065f, false},  {0x0660, true},  {0x0669, true},   {0x066a, false},   // Arabic-Indic
      {0xff0f, false},  {0xff10, true},  {0xff19, true},   {0xff1a, false},   // full-width
      {0x1d7cd, false}, {0x1d7ce, true}, {0x1d7ff, true},  {0x1d800, false},  // mathematical
      {0x1fbf0, true},  {0x1fbf9, true}, {0x1fbfa, false}, {U'x', false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_digit(c.cp), c.digit) << std::hex << static_cast<unsigned>(c.cp);
  }
}

TEST(Utf8, InvalidBytesBecomeReplacementCharacters) {
  EXPECT_EQ(decode_utf8("a\xC3"), U"a\uFFFD");
  EXPECT_EQ(decode_utf8("\xED\xA0\x80"), U"\uFFFD");  // encoded surrogate
}

}  // namespace
}  // namespace korvel::core
