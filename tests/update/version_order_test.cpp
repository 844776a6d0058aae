#include "update/version_order.h"

#include <gtest/gtest.h>

namespace korvel::update {
namespace {

TEST(VersionOrder, CandidateNewerThanInstalled) {
  struct Case {
    const char* installed;
    const char* candidate;
    bool newer;
  } cases[] = {
      {"3.0.0", "3.0.1", true},
      {"3.0.0", "v3.0.0", false},
      {"3.0.0", "2.9.9", false},
      {"3.1.0-beta", "3.1.0", true},
      {"3.1.0", "3.1.0+build", true},
      {"3.1.0", "3.1.0rc1", false},
      {"3.1.0rc1", "3.1.0", true},
      {"2.0", "1!1.0", true},
      {"v3.0", "3.0.0", false},
      {"3.0", "3.0.0.post1", true},
      {"3.0.post1", "3.0.1.dev0", true},
      {"3.0.dev1", "3.0a1", true},
      {"3.0a1", "3.0.dev1", false},
      {"3.0a1", "3.0b1", true},
      {"3.0b2", "3.0rc1", true},
      {"3.0rc1", "3.0c2", true},
      {"3.0-alpha2", "3.0a2", false},
      {"3.0.PREVIEW", "3.0rc0", false},
      {"3.0.post1.dev1", "3.0.post1", true},
      {"3.0.post1", "3.0.post1.dev1", false},
      {"3.0rc1.post1", "3.0rc1", false},
      {"3.0rc1", "3.0rc1.post1", true},
      {"3.0+abc", "3.0+1", true},
      {"3.0+1", "3.0+abc", false},
      {"3.0+1.a", "3.0+1", false},
      {"3.0+1", "3.0+1.a", true},
      {"3.0-1", "3.0", false},
      {"3.0", "3.0-1", true},
      {"3.0.rev2", "3.0-1", false},
      {"1.0_b_3", "1.0b2", false},
      {"3.0.0", "three", false},
      {"3.0.0", "", false},
      {"  3.0.0 ", "3.0.1 ", true},
      {"3.0.0", "3.0.1-", false},
      {"3.0.0", "3.0.1+", false},
      {"3.0.0", "V3.0.1", true},
      {"3.0.0", "3.0.1..", false},
      {"3.0.0", "3.0.0.0.0.1", true},
      {"3.0.dev0", "3.0.dev1", true},
      {"1!0.1", "2.0", false},
      {"3.0.0b", "3.0.0b0", false},
      {"3.0.0-beta", "3.0.0b1", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_newer_version(c.installed, c.candidate), c.newer)
        << "'" << c.installed << "' -> '" << c.candidate << "'";
  }
}

TEST(VersionOrder, EquivalentSpellingsCompareEqual) {
  const char* same[][2] = {{"v3.0", "3.0.0"},        {"3.1.0-beta", "3.1.0b0"},
                           {"1.0-ALPHA.1", "1.0a1"}, {"1.0.post", "1.0.post0"},
                           {"1.0-1", "1.0.post1"},   {"1.0_dev", "1.0.dev0"},
                           {"0!1.0", "1.0"},         {"1.0+Ubuntu-1", "1.0+ubuntu.1"}};
  for (const auto& pair : same) {
    auto a = parse_version(pair[0]);
    auto b = parse_version(pair[1]);
    ASSERT_TRUE(a && b) << pair[0] << " / " << pair[1];
    EXPECT_EQ(compare_versions(*a, *b), 0) << pair[0] << " / " << pair[1];
  }
}

TEST(VersionOrder, UnparsableTextIsRejected) {
  for (const char* bad : {"", "v", "three", "3.0.1-", "3.0.1+", "1.0+a..b", "1..0", "1.0 beta",
                          "99999999999999999999999.0"}) {
    EXPECT_FALSE(parse_version(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace korvel::update
