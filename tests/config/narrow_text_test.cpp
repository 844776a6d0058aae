#include "config/narrow_text.h"

#include <gtest/gtest.h>

namespace korvel::config {
namespace {

#ifndef _WIN32
// Found by fuzzing: a stray byte was let through when the file also held a genuine U+FFFD,
// and the INI reader then kept or replaced it depending on the spaces around it.
TEST(NarrowText, AcceptsExactlyValidUtf8) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"ascii", "DB_PATH = C:\\Korvel\\korvel.db", true},
      {"accented", "name = J\xC3\xB6rg", true},
      {"genuine replacement character", "name = \xEF\xBF\xBD", true},
      {"stray byte", "name = J\xF6rg", false},
      {"stray byte beside a replacement character", "a = \xEF\xBF\xBD\nb = J\xF6rg", false},
      {"overlong encoding", "a = \xC0\xAF", false},
      {"cut short at the end", "a = \xE2\x82", false},
  };
  for (const auto& c : cases) {
    const auto text = narrow_to_utf8(c.bytes);
    EXPECT_EQ(text.has_value(), c.valid) << c.name;
    if (text) {
      EXPECT_EQ(*text, c.bytes) << c.name;
    }
  }
}
#endif

}  // namespace
}  // namespace korvel::config
