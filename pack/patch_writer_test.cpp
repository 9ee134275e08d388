#include "pack/patch_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "core/delta/memory_streams.h"
#include "core/delta/patch_applier.h"
#include "test_support/test_bytes.h"

namespace updater {

namespace {

// Diffs too large for one block: the writer cuts records and long changed runs where a block
// is full, and the applier makes the same result from the pieces.
TEST(PatchWriter, CutsDiffsLargerThanABlockIntoBlocksTheApplierTakes) {
  const std::string base = RandomBytes(400000, 1);
  std::string every_byte = base;
  for (char& byte : every_byte) byte = static_cast<char>(byte + 1);
  std::string every_other = base;
  for (std::size_t i = 0; i < every_other.size(); i += 2) every_other[i] ^= 0x40;
  std::string pairs = base;
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 3) {
    pairs[i] ^= 0x11;
    pairs[i + 1] ^= 0x22;
  }
  struct Case {
    const char* name;
    std::string diffed;  // the result's bytes made from the base's, as long as the base
  } cases[] = {
      {"every byte changed", every_byte},
      {"every other byte changed", every_other},
      {"two bytes of every three changed", pairs},
      {"nothing changed", base},
  };
  for (const Case& c : cases) {
    const std::string result = c.diffed.substr(0, 300000) + "extra" + c.diffed.substr(300000);
    PatchHeader header;
    header.base_size = base.size();
    header.result_size = result.size();
    header.base_sha256 = DigestOf(base);
    header.result_sha256 = DigestOf(result);
    StringPatchOutput patch;
    PatchWriter writer(patch);
    const auto* old = reinterpret_cast<const unsigned char*>(base.data());
    const auto* now = reinterpret_cast<const unsigned char*>(result.data());
    PatchRecord first;
    first.diff_length = 300000;
    first.extra_length = 5;
    first.base_seek = 0;
    PatchRecord second;
    second.diff_length = 100000;
    ASSERT_TRUE(writer.WriteHeader(header) && writer.WriteRecord(first, old, now) &&
                writer.WriteRecord(second, old + 300000, now + 300005) && writer.Finish())
        << c.name;

    MemoryPatchInput input(patch.bytes, 5000);
    MemoryPatchBase reader(base);
    StringPatchOutput output;
    const PatchOutcome outcome = ApplyPatch(input, reader, output);
    EXPECT_EQ(outcome.error, PatchError::kNone) << c.name << ": " << PatchErrorName(outcome.error);
    EXPECT_TRUE(output.bytes == result) << c.name;
  }
}

}  // namespace

}  // namespace updater
