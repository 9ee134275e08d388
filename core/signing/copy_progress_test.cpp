/*
 * Plays the copier on the test thread and a single reader on a second one, to check when WaitFor
 * wakes and what it reports. Each case applies some steps before the reader starts, then the
 * others one at a time, each after polling Wanted for the reader's offset. The last step of a case
 * must release the reader, or the final join never returns.
 */
#include "core/signing/copy_progress.h"
#include "test_support/case_name.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace updater {

namespace {

// What the copier does: hold [0, front) and [back, size), or fail.
struct Step {
  bool fail;
  std::uint64_t front;
  std::uint64_t back;
};

constexpr Step Hold(std::uint64_t front, std::uint64_t back) { return {false, front, back}; }
constexpr Step Failed() { return {true, 0, 0}; }

// Only the last step in `during` may satisfy the read, since the test expects the reader to be
// waiting before each one. With offset 95, Hold(0, 96) leaves it waiting because 95 lies before
// `back`; Hold(0, 90) then covers it, and 100 - 95 gives 5 available.
struct ProgressCase {
  const char* name;
  std::vector<Step> before;  // done before the read
  std::uint64_t offset;
  std::vector<Step> during;  // done one by one while the reader waits; it wakes after the last
  bool readable;
  std::uint64_t available;
};

void Apply(CopyProgress* progress, const Step& step) {
  if (step.fail) {
    progress->Fail();
  } else {
    progress->Held(step.front, step.back);
  }
}

// A copy of 100 bytes.
const ProgressCase kCases[] = {
    {"held at the front", {Hold(50, 100)}, 10, {}, true, 40},
    {"held at the end", {Hold(0, 80)}, 90, {}, true, 10},
    {"at the end of the copy", {}, 100, {}, true, 0},
    {"past the end of the copy", {}, 250, {}, true, 0},
    {"the copy whole", {Hold(100, 100)}, 0, {}, true, 100},
    {"front and end met", {Hold(40, 40)}, 60, {}, true, 40},
    {"waits for the front", {}, 30, {Hold(31, 100)}, true, 1},
    {"waits while the front stops short",
     {Hold(10, 100)},
     30,
     {Hold(20, 100), Hold(64, 100)},
     true,
     34},
    {"waits for the end", {}, 95, {Hold(0, 96), Hold(0, 90)}, true, 5},
    {"woken by the end of the copy", {Hold(20, 100)}, 50, {Hold(100, 100)}, true, 50},
    {"woken by a failure", {Hold(20, 100)}, 50, {Failed()}, false, 0},
    {"a failure fails held bytes too", {Hold(20, 100), Failed()}, 10, {}, false, 0},
    {"a failure fails the end too", {Failed()}, 100, {}, false, 0},
};

class CopyProgressTest : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(CopyProgressTest, ReadsWaitUntilTheCopyHoldsTheirByteOrFails) {
  const ProgressCase& test = GetParam();
  CopyProgress progress(100);
  for (const Step& step : test.before) Apply(&progress, step);
  std::atomic<bool> returned{false};
  bool readable = false;
  std::uint64_t available = 0;
  std::thread reader([&]() {
    readable = progress.WaitFor(test.offset, &available);
    returned = true;
  });
  for (const Step& step : test.during) {
    // The reader is still waiting, and the copier can see for what.
    std::uint64_t wanted = 0;
    // The new thread may not have reached WaitFor yet, so its wait is polled for, up to 200 sleeps
    // of 1 ms, before anything is asserted.
    for (int i = 0; i < 200 && !progress.Wanted(&wanted); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // `returned` is atomic because it is read while the reader runs; `readable` and `available`
    // are plain and may be read only after the join.
    EXPECT_FALSE(returned);
    EXPECT_TRUE(progress.Wanted(&wanted));
    EXPECT_EQ(wanted, test.offset);
    Apply(&progress, step);
  }
  reader.join();
  EXPECT_EQ(readable, test.readable);
  // WaitFor promises a count only when it returns true, so a failed read's `available` is not
  // compared.
  if (test.readable) {
    EXPECT_EQ(available, test.available);
  }
  std::uint64_t wanted = 0;
  // A finished read, failed or not, must leave no wanted offset behind for the copier.
  EXPECT_FALSE(progress.Wanted(&wanted));
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyProgressTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ProgressCase>& info) {
                           return CaseName(info.param.name);
                         });

}  // namespace

}  // namespace updater
