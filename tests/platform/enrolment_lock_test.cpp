// One enrolment at a time per user: another holder, even a thread of this process, waits for
// the lock or gives up at its limit; the lock is free again once released.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/enrolment_lock.h"
#include "temp_dir.h"

namespace korvel::platform {
namespace {

using std::chrono::milliseconds;

// The other holder runs on a thread of its own: a Windows mutex would let its owner in again.
std::unique_ptr<EnrolmentLock> acquire_elsewhere(const std::filesystem::path& home,
                                                 milliseconds limit) {
  return std::async(std::launch::async, [&] { return acquire_enrolment_lock(home, limit); }).get();
}

TEST(EnrolmentLock, AnotherThreadTimesOutWhileItIsHeldAndTakesItOnceReleased) {
  ::korvel::testing::TempDir dir("korvel-enrol-lock");
  const auto home = dir / "home";  // created by the first caller
  auto held = acquire_enrolment_lock(home, milliseconds(0));
  ASSERT_NE(held, nullptr);
  for (const auto limit : {milliseconds(0), milliseconds(30)}) {
    SCOPED_TRACE(limit.count());
    EXPECT_EQ(acquire_elsewhere(home, limit), nullptr);
  }
  held.reset();
  EXPECT_NE(acquire_elsewhere(home, milliseconds(0)), nullptr);
  EXPECT_NE(acquire_enrolment_lock(home, milliseconds(0)), nullptr);
}

TEST(EnrolmentLock, AWaiterGetsTheLockWhenTheHolderLetsGo) {
  ::korvel::testing::TempDir home("korvel-enrol-lock");
  std::promise<void> taken;
  std::promise<void> release;
  std::thread holder([&] {
    auto lock = acquire_enrolment_lock(home.path(), milliseconds(0));
    taken.set_value();
    release.get_future().wait();
  });
  taken.get_future().wait();
  auto waiter = std::async(std::launch::async, [&] {
    return acquire_enrolment_lock(home.path(), std::chrono::minutes(1));
  });
  release.set_value();
  EXPECT_NE(waiter.get(), nullptr);
  holder.join();
}

}  // namespace
}  // namespace korvel::platform
