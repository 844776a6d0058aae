#include "platform/hook_health.h"

#include <gtest/gtest.h>

namespace korvel::platform {
namespace {

TEST(HookHealth, AHookCountsAsRemovedOnlyWhenInputItShouldHaveSeenWentPastItForLongerThanTheGrace) {
  constexpr std::uint32_t g = HOOK_GRACE_MS;
  struct Case {
    const char* name;
    HookTicks ticks;
    bool removed;
  } cases[] = {
      {"all quiet", {1000, 1000, 1000, 1000, true}, false},
      {"a sibling saw events exactly the grace later", {0, 1000, 1000 + g, 1000 + g, true}, false},
      {"a sibling saw events past the grace", {0, 1000, 1001 + g, 1001 + g, true}, true},
      {"input no hook saw, exactly the grace", {1000 + g, 1000, 1000, 1000, true}, false},
      {"input no hook saw, past the grace", {1001 + g, 1000, 1000, 1000, true}, true},
      {"unseen input with one kind hooked is the other kind's",
       {1001 + g, 1000, 1000, 1000, false},
       false},
      {"the other kind saw the input", {50000, 1000, 1000, 50000, true}, false},
      {"the tick counter wrapped", {5, 0xFFFFFF00u, 0xFFFFFF00u, 0xFFFFFF00u, true}, false},
      {"wrapped, then input unseen", {g + 10, 0xFFFFFF00u, 0xFFFFFF00u, 0xFFFFFF00u, true}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hook_looks_removed(c.ticks), c.removed) << c.name;
  }
}

}  // namespace
}  // namespace korvel::platform
