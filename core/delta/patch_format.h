// The layout of a patch: a header, then blocks, each of control records, diff runs and changed
// bytes in sections of their own, then the records' extra bytes.
#ifndef CORE_DELTA_PATCH_FORMAT_H_
#define CORE_DELTA_PATCH_FORMAT_H_

#include <cstddef>
#include <cstdint>

#include "core/release/file_sha256.h"

namespace updater {

// The patch's first eight bytes.
constexpr unsigned char kPatchMagic[8] = {'U', 'P', 'D', 'P', 'A', 'T', 'C', 'H'};
// The only layout this program reads and writes.
constexpr std::uint32_t kPatchVersion = 2;
// Magic, version, flags, base size, result size, base SHA-256, result SHA-256.
constexpr std::size_t kPatchHeaderSize = 8 + 4 + 4 + 8 + 8 + 32 + 32;
// A block's sections, in their order. Each diff run's kept length is parted by the changed length
// of the run before it in the block, and its changed bytes by their place in the run: runs of a
// byte or two, mostly the low bytes of moved addresses, alike from run to run and spaced alike,
// deflate better apart.
enum PatchSection : std::size_t {
  kControlSection,        // each record's diff length, extra length and seek
  kKeptAfterOneSection,   // bytes kept by runs after one of at most one changed byte
  kKeptAfterTwoSection,   // bytes kept by runs after one of two changed bytes
  kKeptAfterMoreSection,  // bytes kept by runs after one of more
  kChangedSection,        // each diff run's bytes changed
  kFirstChangeSection,    // each run's first changed byte
  kSecondChangeSection,   // each run's second changed byte
  kLaterChangeSection,    // each run's further changed bytes
  kPatchSectionCount,
};

// The section of a run's kept length, after a run of `previous_changed` changed bytes (0 before
// the block's first run).
constexpr PatchSection KeptSectionAfter(std::uint64_t previous_changed) {
  return previous_changed <= 1   ? kKeptAfterOneSection
         : previous_changed == 2 ? kKeptAfterTwoSection
                                 : kKeptAfterMoreSection;
}

// The most bytes a block's sections take together: the applier holds them while it makes the
// block's result.
constexpr std::size_t kPatchBlockLimit = 128 * 1024;
// The longest number: 7 bits a byte, so 10 bytes for 64 bits.
constexpr std::size_t kPatchNumberMaxSize = 10;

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

// A number of the stream into `out` (7 bits a byte, lowest first, the top bit set on every byte
// but the last); returns its size, at most kPatchNumberMaxSize.
std::size_t EncodePatchNumber(std::uint64_t value, unsigned char out[kPatchNumberMaxSize]);
// The number at `*at`, before `end`, moving `*at` past it; false when it runs past `end`, past
// kPatchNumberMaxSize bytes or past 64 bits.
bool DecodePatchNumber(const unsigned char** at, const unsigned char* end, std::uint64_t* value);

// A seek as the stream's number holds it: zigzag, so that short moves either way are short.
std::uint64_t EncodePatchSeek(std::int64_t seek);
std::int64_t DecodePatchSeek(std::uint64_t number);

// The longest patch stream updater-pack ships for a result of `result_size` bytes: four times
// the result and 1 MiB; it ships the file whole instead of a longer one.
std::uint64_t MaxPatchBytes(std::uint64_t result_size);

}  // namespace updater

#endif  // CORE_DELTA_PATCH_FORMAT_H_
