#include "core/percent_encode.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace korvel::core {
namespace {

TEST(PercentEncode, KeepsUnreservedAndEncodesTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"tok&admin=1", "tok%26admin%3D1"},
      {"a b#c/d?e+f%", "a%20b%23c%2Fd%3Fe%2Bf%25"},
      {"\xc3\xa9", "%C3%A9"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_encode(in), out) << in;
}

}  // namespace
}  // namespace korvel::core
