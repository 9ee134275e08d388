/*
 * Runs ChooseDelta on both sides of its decision: a small edit must come back as a patch that
 * ApplyPatch can replay, and files that a patch would not shrink must come back unpatched with an
 * empty patch.
 */
#include "pack/delta_choice.h"

#include <gtest/gtest.h>

#include <string>

#include "core/delta/memory_streams.h"
#include "core/delta/patch_applier.h"
#include "test_support/test_bytes.h"

namespace updater {
namespace {

TEST(DeltaChoice, PatchesAFileThatChangedLittle) {
  const std::string base = RandomBytes(100000, 1);
  // Eleven bytes go into random data that deflate can hardly shrink, so the whole file stays near
  // 100000 bytes and the patch has to be under a tenth of that.
  const std::string result = base.substr(0, 30000) + "a new line\n" + base.substr(30000);
  const DeltaChoice choice = ChooseDelta(base, result, 0.9);
  ASSERT_TRUE(choice.patched);
  EXPECT_EQ(choice.base_size, base.size());
  EXPECT_LT(choice.patch_deflated, choice.whole_deflated / 10);

  MemoryPatchInput input(choice.patch);
  MemoryPatchBase reader(base);
  StringPatchOutput output;
  const PatchOutcome outcome = ApplyPatch(input, reader, output);
  EXPECT_EQ(outcome.error, PatchError::kNone);
  EXPECT_TRUE(output.bytes == result);
  EXPECT_EQ(outcome.header.base_sha256, choice.base_sha256);
}

TEST(DeltaChoice, ShipsWholeWhatAPatchWouldNotMakeSmaller) {
  const std::string base = RandomBytes(50000, 2);
  struct Case {
    const char* name;
    // The unrelated file gives the patch nothing to match; the other two deflate to so little
    // whole that a patch, whose header alone holds a SHA-256, costs more.
    std::string result;
  } cases[] = {
      {"an unrelated file", RandomBytes(50000, 3)},
      {"an empty file", ""},
      {"a file of one repeated byte", std::string(50000, 'x')},
  };
  for (const Case& c : cases) {
    const DeltaChoice choice = ChooseDelta(base, c.result, 0.9);
    EXPECT_FALSE(choice.patched) << c.name;
    EXPECT_TRUE(choice.patch.empty()) << c.name;
  }
}

}  // namespace
}  // namespace updater
