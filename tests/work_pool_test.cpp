// The worker pool: fewer threads when they cannot be started, never a part still running when
// Run returns or throws; and the bounded queue between a producer and a consumer.
#include "platform/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/bounded_queue.h"

namespace korvane::platform {
namespace {

WorkPool::StartCheck FailFrom(int index) {
  return [index](int i) {
    if (i >= index)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
}

TEST(WorkPool, ThreadsThatCannotStartLeaveASmallerPoolThatRunsEveryPartOnce) {
  struct Case {
    int helpers;
    int failFrom;  // the first helper whose start fails
    int size;
  };
  for (const Case c : {Case{3, 99, 4}, Case{3, 1, 2}, Case{3, 0, 1}, Case{0, 99, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.helpers << " helpers, failing from " << c.failFrom);
    WorkPool pool(c.helpers, FailFrom(c.failFrom));
    ASSERT_EQ(pool.size(), c.size);
    for (int round = 0; round < 3; ++round) {
      std::vector<std::atomic<int>> runs(8);
      std::atomic<int> seenCount{0};
      pool.Run(8, [&](int t, int n) {
        runs[static_cast<std::size_t>(t)]++;
        seenCount = n;
      });
      EXPECT_EQ(seenCount, c.size);
      for (int t = 0; t < 8; ++t) EXPECT_EQ(runs[static_cast<std::size_t>(t)], t < c.size ? 1 : 0);
    }
  }
}

TEST(WorkPool, RunWaitsForEveryPartAndThrowsTheFirstFailure) {
  WorkPool pool(2);
  ASSERT_EQ(pool.size(), 3);
  // The calling thread's part throws while the helpers still work on what its stack holds.
  std::atomic<int> finished{0};
  std::latch started(3);
  EXPECT_THROW(pool.Run(3,
                        [&](int t, int) {
                          started.arrive_and_wait();
                          if (t == 0) throw std::runtime_error("part 0");
                          std::this_thread::sleep_for(std::chrono::milliseconds(50));
                          ++finished;
                        }),
               std::runtime_error);
  EXPECT_EQ(finished, 2);
  // A helper's failure reaches the caller; the pool works on afterwards.
  EXPECT_THROW(pool.Run(3,
                        [](int t, int) {
                          if (t == 2) throw std::logic_error("part 2");
                        }),
               std::logic_error);
  std::atomic<int> parts{0};
  pool.Run(3, [&](int, int) { ++parts; });
  EXPECT_EQ(parts, 3);
}

TEST(WorkPool, ARunFromInsideAPartRunsOnItsOwnThreadAlone) {
  WorkPool pool(1);
  std::atomic<int> inner{0};
  pool.Run(2, [&](int, int) {
    pool.Run(2, [&](int t, int n) {
      EXPECT_EQ(t, 0);
      EXPECT_EQ(n, 1);
      ++inner;
    });
  });
  EXPECT_EQ(inner, 2);
}

TEST(BoundedQueue, ItemsArriveInOrderAndCloseEndsBothSides) {
  BoundedQueue<int> queue(2);
  std::thread producer([&] {
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(queue.Push(i));
    queue.Close();
  });
  int item = -1;
  for (int expected = 0; expected < 1000; ++expected) {
    ASSERT_EQ(queue.Pop(item), BoundedQueue<int>::Popped::kItem);
    ASSERT_EQ(item, expected);
  }
  EXPECT_EQ(queue.Pop(item), BoundedQueue<int>::Popped::kClosed);
  producer.join();
  EXPECT_FALSE(queue.Push(1));

  BoundedQueue<int> dropped(1);
  EXPECT_EQ(dropped.PopFor(item, std::chrono::milliseconds(1)),
            BoundedQueue<int>::Popped::kTimedOut);
  ASSERT_TRUE(dropped.Push(7));
  std::thread blocked([&] { EXPECT_FALSE(dropped.Push(8)); });  // full: waits until closed
  dropped.Close(true);
  blocked.join();
  EXPECT_EQ(dropped.Pop(item), BoundedQueue<int>::Popped::kClosed);
}

}  // namespace
}  // namespace korvane::platform
