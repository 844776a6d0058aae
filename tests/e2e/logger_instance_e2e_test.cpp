// Two starts of the real logger for one user: the second ends at once with its own status and
// line; `korvel-logger --stop` ends the first as its Quit would.
#include <gtest/gtest.h>

#include "logger_process.h"

namespace korvel {
namespace {

using e2e::finish;
using e2e::Sandbox;
using e2e::start;

constexpr int kAlreadyRunning = 4;
const char* kStill =
    "{\"t\": 0, \"focus\": {\"title\": \"Inbox - Mail\", \"process\": \"chrome.exe\"}}\n";

TEST(LoggerInstanceEndToEnd, ASecondStartExitsAndStopEndsTheFirst) {
  Sandbox box;
  const pid_t first = start(box, KORVEL_LOGGER_BIN, {}, kStill, 1);
  ASSERT_TRUE(e2e::wait_for_output(box, "Logging started.")) << box.stdout_text();

  const pid_t second = start(box, KORVEL_LOGGER_BIN, {}, kStill, 1);
  EXPECT_EQ(finish(second, 30), kAlreadyRunning);
  EXPECT_NE(box.log_text().find("[WARNING] Korvel logger is already running for this user; this "
                                "second start exits."),
            std::string::npos)
      << box.log_text();
  // Exactly one start-up ran to its end.
  const std::string log = box.log_text();
  size_t starts = 0;
  for (size_t p = log.find("Logging started."); p != std::string::npos;
       p = log.find("Logging started.", p + 1)) {
    ++starts;
  }
  EXPECT_EQ(starts, 1u);

  const pid_t stopper = start(box, KORVEL_LOGGER_BIN, {"--stop"}, "", 1);
  EXPECT_EQ(finish(stopper, 60), 0);
  EXPECT_EQ(finish(first, 30), 0);
  EXPECT_NE(box.log_text().find("Korvel exited."), std::string::npos) << box.log_text();

  // Nothing left to stop; a new start takes the lock again.
  const pid_t again = start(box, KORVEL_LOGGER_BIN, {"--stop"}, "", 1);
  EXPECT_EQ(finish(again, 30), 0);
  EXPECT_NE(box.stdout_text().find("Korvel logger is not running."), std::string::npos);
}

TEST(LoggerInstanceEndToEnd, UnknownArgumentsAreAUsageError) {
  Sandbox box;
  const pid_t pid = start(box, KORVEL_LOGGER_BIN, {"--bogus"}, "", 1);
  EXPECT_EQ(finish(pid, 30), 2);
  EXPECT_NE(box.stdout_text().find("usage: korvel-logger [--stop]"), std::string::npos);
}

}  // namespace
}  // namespace korvel
