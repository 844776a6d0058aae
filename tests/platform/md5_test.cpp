#include "platform/md5.h"

#include <gtest/gtest.h>

namespace korvel::platform {
namespace {

TEST(Md5, MatchesKnownDigests) {
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_hex("a\tb\r\nc\td\r\n"), "24deb6619f5889ce4ee2dbbca5fd878a");
  EXPECT_EQ(md5_hex("h\xc3\xa9llo \xe2\x82\xac"), "6a1950b864488746748ba6312d3ce712");
  EXPECT_EQ(md5_hex("\xf0\x9f\x98\x80"), "2a02eac39d716a70ecf37579185927b6");
}

}  // namespace
}  // namespace korvel::platform
