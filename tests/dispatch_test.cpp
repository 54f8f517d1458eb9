// The bound on handlers running inside each other's message pumps.
#include "platform/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace korvane::platform {
namespace {

TEST(Dispatch, HandlersNestAtMostEightDeepAndTheNinthIsNotRun) {
  int deepest = 0;
  int refused = 0;
  std::function<void()> nest = [&] {
    deepest = std::max(deepest, HandlerDepth());
    if (!Deliver(nest)) ++refused;
  };
  EXPECT_TRUE(Deliver(nest));
  EXPECT_EQ(deepest, 8);
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(HandlerDepth(), 0);
}

}  // namespace
}  // namespace korvane::platform
