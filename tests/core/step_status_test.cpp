#include "core/step_status.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel::core {
namespace {

TEST(StepStatus, RunStepTurnsEveryEndingIntoOneStatus) {
  struct Case {
    const char* name;
    std::function<StepStatus()> step;
    StepStatus::Kind kind;
    int exit_status;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"done", [] { return StepStatus::ok(); }, StepStatus::Kind::kOk, 0, ""},
      {"ended as its command would", [] { return StepStatus::exited(1); },
       StepStatus::Kind::kExited, 1, ""},
      {"returned a failure", [] { return StepStatus::failed("disk full"); },
       StepStatus::Kind::kFailed, 0, "disk full"},
      {"threw a std::exception",
       []() -> StepStatus { throw std::runtime_error("database is locked"); },
       StepStatus::Kind::kFailed, 0, "database is locked"},
      {"threw something else", []() -> StepStatus { throw 42; }, StepStatus::Kind::kFailed, 0,
       "unknown failure"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StepStatus status = run_step(c.step);
    EXPECT_EQ(status.kind(), c.kind);
    EXPECT_EQ(status.is_ok(), c.kind == StepStatus::Kind::kOk);
    EXPECT_EQ(status.exit_status(), c.exit_status);
    EXPECT_EQ(status.reason(), c.reason);
  }
}

}  // namespace
}  // namespace korvel::core
