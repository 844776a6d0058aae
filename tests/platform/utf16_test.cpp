#include "platform/utf16.h"

#include <gtest/gtest.h>

namespace korvel::platform {
namespace {

TEST(Utf16, ConvertsAndDropsUnpairedSurrogates) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"plain", "plain"},
      {u"h\u00e9llo \u20ac", "h\xc3\xa9llo \xe2\x82\xac"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {std::u16string(u"a") + char16_t(0xD83D) + u"b", "ab"},  // lone high surrogate
      {std::u16string(u"a") + char16_t(0xDE00), "a"},          // lone low surrogate
      {std::u16string(1, char16_t(0xD83D)), ""},               // high surrogate at the end
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_to_utf8(c.in), c.out);
}

TEST(Utf16, RoundTripsEveryPlane) {
  const std::string text = "Ab\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
  EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(text)), text);
  EXPECT_EQ(utf8_to_utf16("\xf0\x9f\x98\x80").size(), 2u);
}

}  // namespace
}  // namespace korvel::platform
