// The layout of a patch: a header, then control records each followed by its diff and extra bytes.
#ifndef CORE_DELTA_PATCH_FORMAT_H_
#define CORE_DELTA_PATCH_FORMAT_H_

#include <cstddef>
#include <cstdint>

#include "core/release/file_sha256.h"

namespace updater {

// The patch's first eight bytes.
constexpr unsigned char kPatchMagic[8] = {'U', 'P', 'D', 'P', 'A', 'T', 'C', 'H'};
// The only layout this program reads and writes.
constexpr std::uint32_t kPatchVersion = 1;
// Magic, version, flags, base size, result size, base SHA-256, result SHA-256.
constexpr std::size_t kPatchHeaderSize = 8 + 4 + 4 + 8 + 8 + 32 + 32;
// Diff length, extra length, base seek.
constexpr std::size_t kPatchRecordSize = 8 + 8 + 8;

// What a patch's header states: the base it applies to and the result it makes.
struct PatchHeader {
  std::uint32_t version = kPatchVersion;
  std::uint32_t flags = 0;
  std::uint64_t base_size = 0;
  std::uint64_t result_size = 0;
  Sha256Bytes base_sha256{};
  Sha256Bytes result_sha256{};
};

// One control record: `diff_length` result bytes made from the base's bytes at the current base
// position (written as diff runs: bytes kept, then bytes changed by the patch's bytes added to
// them), `extra_length` bytes copied from the patch, then the base position moved by
// `base_seek` (from the end of the diff).
struct PatchRecord {
  std::uint64_t diff_length = 0;
  std::uint64_t extra_length = 0;
  std::int64_t base_seek = 0;
};

// The header's bytes, little-endian.
void EncodePatchHeader(const PatchHeader& header, unsigned char out[kPatchHeaderSize]);
// The header's fields as stored; the magic is checked by the caller (PatchHasMagic).
PatchHeader DecodePatchHeader(const unsigned char in[kPatchHeaderSize]);
// Whether the bytes start with the patch magic.
bool PatchHasMagic(const unsigned char in[kPatchHeaderSize]);

void EncodePatchRecord(const PatchRecord& record, unsigned char out[kPatchRecordSize]);
PatchRecord DecodePatchRecord(const unsigned char in[kPatchRecordSize]);

// The longest patch stream updater-pack ships for a result of `result_size` bytes: four times
// the result and 1 MiB; it ships the file whole instead of a longer one.
std::uint64_t MaxPatchBytes(std::uint64_t result_size);

}  // namespace updater

#endif  // CORE_DELTA_PATCH_FORMAT_H_
