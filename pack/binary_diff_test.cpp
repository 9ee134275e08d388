/*
 * Checks patches by a round trip: MakeBinaryPatch writes a patch to a string, ApplyPatch replays
 * it over a base, and the outcome and bytes are compared with what was asked for. The tests cover
 * three sides: results over many shapes of change, the size of a patch for a small edit, and the
 * error for a base other than the one patched from.
 */
#include "pack/binary_diff.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/delta/memory_streams.h"
#include "core/delta/patch_applier.h"
#include "test_support/test_bytes.h"

namespace updater {

namespace {

// Text-like bytes: a small alphabet, so that matches are found in many places.
std::string Words(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  static const char* kWords[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta "};
  std::string text;
  while (text.size() < size) text += kWords[random() % 6];
  // The loop stops at or past `size`, so the last word is cut to make the length exact: size 8
  // from "alpha alpha " gives "alpha al".
  text.resize(size);
  return text;
}

PatchOutcome Apply(const std::string& patch, const std::string& base, std::string* result) {
  MemoryPatchInput input(patch, 4096);
  MemoryPatchBase reader(base);
  StringPatchOutput output;
  // The bytes are handed over whatever the outcome, so a caller must look at the error before it
  // relies on `*result`.
  const PatchOutcome outcome = ApplyPatch(input, reader, output);
  *result = output.bytes;
  return outcome;
}

TEST(BinaryDiff, PatchesTurnEachBaseIntoItsResult) {
  const std::string random = RandomBytes(200000, 1);
  const std::string words = Words(150000, 2);
  std::string flipped = random;
  // XOR with a nonzero value is sure to change a byte. Indices 0, 997, up to 199400 are hit: 201
  // bytes, with unchanged runs of 996 between them.
  for (std::size_t i = 0; i < flipped.size(); i += 997) flipped[i] ^= 0x5A;
  // In "text edited", bytes 1000 to 1002 give way to the six of "omega " and the text ends early,
  // at base offset 81003, so one case has a replacement, a shift and a lost tail.
  struct Case {
    const char* name;
    std::string base;
    std::string result;
  } cases[] = {
      {"the same file", random, random},
      {"bytes changed throughout", random, flipped},
      {"a region inserted", random,
       random.substr(0, 70000) + RandomBytes(5000, 3) + random.substr(70000)},
      {"a region deleted", random, random.substr(0, 50000) + random.substr(90000)},
      {"regions moved", random, random.substr(120000) + random.substr(0, 120000)},
      {"text edited", words, words.substr(0, 1000) + "omega " + words.substr(1003, 80000)},
      {"unrelated files", random, RandomBytes(100000, 4)},
      {"an empty base", "", random.substr(0, 3000)},
      {"an empty result", random, ""},
      {"both empty", "", ""},
      {"one byte each", "a", "b"},
  };
  for (const Case& c : cases) {
    StringPatchOutput patch;
    ASSERT_TRUE(MakeBinaryPatch(c.base, c.result, patch)) << c.name;
    std::string result;
    const PatchOutcome outcome = Apply(patch.bytes, c.base, &result);
    EXPECT_EQ(outcome.error, PatchError::kNone) << c.name << ": " << PatchErrorName(outcome.error);
    EXPECT_TRUE(result == c.result) << c.name;
    EXPECT_EQ(outcome.header.base_size, c.base.size()) << c.name;
  }
}

TEST(BinaryDiff, APatchOfAFewChangesIsSmall) {
  const std::string base = RandomBytes(300000, 5);
  // The eight inserted bytes shift the rest, so result byte 200000, flipped below, comes from base
  // byte 199992.
  std::string result = base.substr(0, 100000) + "inserted" + base.substr(100000);
  result[200000] ^= 1;
  StringPatchOutput patch;
  ASSERT_TRUE(MakeBinaryPatch(base, result, patch));
  // Matched bytes are kept from the base and cost no bytes of their own: the header, a few
  // records, their runs and the inserted bytes.
  EXPECT_LT(patch.bytes.size(), 400u);
}

TEST(BinaryDiff, ABaseThatDiffersByOneByteFailsTheResultCheck) {
  const std::string base = Words(100000, 6);
  const std::string result = base.substr(0, 40000) + "changed" + base.substr(40000);
  StringPatchOutput patch;
  ASSERT_TRUE(MakeBinaryPatch(base, result, patch));
  std::string other = base;
  // The byte lies before the insertion at 40000, in a part the result shares with the base. The
  // length stays the same, so the size check passes and the damage shows in the result's digest;
  // the extra "x" below trips the size check instead.
  other[20000] ^= 0x20;
  std::string made;
  EXPECT_EQ(Apply(patch.bytes, other, &made).error, PatchError::kResultDigestDiffers);
  EXPECT_EQ(Apply(patch.bytes, base + "x", &made).error, PatchError::kBaseSizeDiffers);
}

}  // namespace

}  // namespace updater
