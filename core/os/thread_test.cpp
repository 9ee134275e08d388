#include "core/os/thread.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

namespace updater {
namespace {

TEST(Thread, RunsItsBodyBeforeJoinReturns) {
  std::atomic<int> done{0};
  Thread thread;
  SystemError error;
  ASSERT_TRUE(thread.Start([&done]() { done = 7; }, &error));
  EXPECT_TRUE(thread.running());
  thread.Join();
  EXPECT_EQ(done, 7);
  EXPECT_FALSE(thread.running());
  thread.Join();  // a second wait returns at once
}

TEST(Thread, ItsOwnerWaitsForItWhenItGoesOrIsMovedOver) {
  std::atomic<int> ended{0};
  const auto slow = [&ended]() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ++ended;
  };
  SystemError error;
  {
    Thread thread;
    ASSERT_TRUE(thread.Start(slow, &error));
  }
  EXPECT_EQ(ended, 1);
  // A thread that ends only once let go: moving its owner must neither wait for it nor lose it.
  std::atomic<bool> letGo{false};
  const auto held = [&ended, &letGo]() {
    while (!letGo) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ended += 10;
  };
  Thread first;
  ASSERT_TRUE(first.Start(held, &error));
  Thread second = std::move(first);
  EXPECT_FALSE(first.running());
  Thread third;
  ASSERT_TRUE(third.Start(slow, &error));
  third = std::move(second);  // waits for the slow thread third held, not for the held one
  EXPECT_EQ(ended, 2);
  EXPECT_TRUE(third.running());
  letGo = true;
  third.Join();
  EXPECT_EQ(ended, 12);
}

}  // namespace
}  // namespace updater
