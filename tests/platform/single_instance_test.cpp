// One logger per user: the lock is refused while held and free again once released; a stop
// request with no logger running says so instead of waiting.
#include "platform/single_instance.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;

struct Home {
  fs::path path;
  Home() { path = ::korvel::testing::make_unique_temp_dir("korvel-instance") / "home"; }
  ~Home() {
    std::error_code ec;
    fs::remove_all(path.parent_path(), ec);
  }
};

TEST(SingleInstance, ASecondHolderIsRefusedUntilTheFirstReleases) {
  Home home;
  auto first = acquire_instance_lock(home.path);  // also creates the missing data home
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(acquire_instance_lock(home.path), nullptr);
  EXPECT_EQ(acquire_instance_lock(home.path), nullptr);
  first.reset();
  auto again = acquire_instance_lock(home.path);
  EXPECT_NE(again, nullptr);
}

TEST(SingleInstance, AStopRequestWithNoLoggerReportsNotRunning) {
  Home home;
  EXPECT_EQ(request_logger_stop(home.path, std::chrono::milliseconds(0)), StopResult::kNotRunning);
  // A lock file left by an ended logger is not a running one.
  { auto ended = acquire_instance_lock(home.path); }
  EXPECT_EQ(request_logger_stop(home.path, std::chrono::milliseconds(0)), StopResult::kNotRunning);
}

#ifdef _WIN32
TEST(SingleInstance, TheStopEventReachesTheListener) {
  Home home;
  auto lock = acquire_instance_lock(home.path);
  auto listener = listen_for_stop_requests();
  ASSERT_NE(listener, nullptr);
  EXPECT_FALSE(listener->wait(std::chrono::milliseconds(0)));
  // The holder is this process, so the wait for its end times out at once.
  EXPECT_EQ(request_logger_stop(home.path, std::chrono::milliseconds(0)), StopResult::kTimedOut);
  EXPECT_TRUE(listener->wait(std::chrono::milliseconds(0)));
  EXPECT_TRUE(listener->wait(std::chrono::milliseconds(0)));  // manual reset: stays asked
}
#endif

}  // namespace
}  // namespace korvel::platform
