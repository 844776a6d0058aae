#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "child_process.h"
#include "temp_dir.h"

namespace korvel::testing {
namespace {

TEST(TempDir, EachIsNewEmptyAndRemovedAfterwards) {
  std::set<std::filesystem::path> seen;
  std::filesystem::path kept;
  {
    TempDir a("korvel-support");
    TempDir b("korvel-support");
    for (const TempDir* d : {&a, &b}) {
      EXPECT_TRUE(std::filesystem::is_directory(d->path()));
      EXPECT_TRUE(std::filesystem::is_empty(d->path()));
      EXPECT_TRUE(seen.insert(d->path()).second);
    }
    std::filesystem::create_directories(a / "x" / "y");
    EXPECT_EQ(a.file("korvel.db"), (a.path() / "korvel.db").string());
    kept = a.path();
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

#ifndef _WIN32
TEST(ChildProcess, StatusAndOutputOfAFinishedChild) {
  const auto [status, output] =
      ChildProcess::run("/bin/sh", {"-c", "cat; echo err >&2; exit 3"}, "from stdin\n");
  EXPECT_EQ(status, 3);
  EXPECT_EQ(output, "from stdin\nerr\n");
}

TEST(ChildProcess, AChildStillRunningAtItsDeadlineIsKilled) {
  ChildProcess child("/bin/sh", {"-c", "echo started; exec sleep 600"});
  ASSERT_TRUE(child.wait_for_output(
      [](const std::string& out) { return out.find("started") != std::string::npos; }));
  EXPECT_EQ(child.wait(std::chrono::seconds(0)), ChildProcess::KILLED_AT_DEADLINE);
  EXPECT_TRUE(child.timed_out());
}

TEST(ChildProcess, StopEndsAChildThatWouldRunOn) {
  ChildProcess child("/bin/sh", {"-c", "exec sleep 600"});
  EXPECT_EQ(child.stop(), 128 + 15);  // SIGTERM
  EXPECT_FALSE(child.timed_out());
}
#endif

}  // namespace
}  // namespace korvel::testing
