// Applies a patch: the result written in order and hashed as it is written, in bounded memory,
// every length and offset of the patch checked before it is used.
#ifndef CORE_DELTA_PATCH_APPLIER_H_
#define CORE_DELTA_PATCH_APPLIER_H_

#include <cstdint>

#include "core/delta/patch_format.h"
#include "core/delta/patch_streams.h"
#include "core/release/file_sha256.h"

namespace updater {

// Why a patch was not applied; kNone when the result was written and its SHA-256 is the one
// the header states.
enum class PatchError {
  kNone,
  kPatchUnreadable,      // the patch's reader failed
  kTruncated,            // the patch ends before its header, a record or the data it declares
  kNotAPatch,            // the first bytes are not the patch magic
  kUnsupportedVersion,   // a layout this program does not know
  kUnknownFlags,         // flags this program does not know
  kBaseSizeDiffers,      // the base is not as long as the header states
  kNotTheExpectedPatch,  // the header states another base or result than the caller expects
  kPastResult,           // a record writes beyond the result's stated size
  kOutsideBase,          // a record reads or seeks outside the base
  kBadDiffRun,           // a diff run is malformed, empty, or longer than its record's diff
  kBadBlock,             // a block's sizes or records are malformed, or bytes are left unused
  kTrailingData,         // bytes after the result is complete
  kBaseUnreadable,       // the base's reader failed
  kOutputFailed,         // the output refused bytes
  kHashFailed,           // the hash library failed
  kResultDigestDiffers,  // the result is complete but not the one the header states
};

// A short stable name for the error, as logs and reports print it ("patch_truncated").
const char* PatchErrorName(PatchError error);

// What applying did: the error, the header read (when it was), the bytes written and their
// SHA-256 (complete only when `error` is kNone or kResultDigestDiffers).
struct PatchOutcome {
  PatchError error = PatchError::kNone;
  PatchHeader header;
  std::uint64_t written = 0;
  Sha256Bytes result_sha256{};
};

// What the caller (the release record) says a patch is for: a header stating other sizes or
// digests is refused before anything is written, so that a patch never writes more than the
// record's size.
struct PatchExpectation {
  std::uint64_t base_size = 0;
  Sha256Bytes base_sha256{};
  std::uint64_t result_size = 0;
  Sha256Bytes result_sha256{};
};

// Reads the patch from `patch` and writes its result to `output`, reading `base` by seeks;
// `expected` (may be null) is checked against the header first.
PatchOutcome ApplyPatch(PatchInput& patch, PatchBase& base, PatchOutput& output,
                        const PatchExpectation* expected = nullptr);

}  // namespace updater

#endif  // CORE_DELTA_PATCH_APPLIER_H_
