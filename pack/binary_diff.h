// Makes the patch that turns one file into another, with bsdiff's suffix sorting and matching.
#ifndef PACK_BINARY_DIFF_H_
#define PACK_BINARY_DIFF_H_

#include <cstdint>
#include <string>

#include "core/delta/patch_streams.h"

namespace updater {

// The largest base and result a patch is made for (the suffix sort's offsets are 32-bit).
constexpr std::uint64_t kLargestDiffedFile = 0x7FFFFFFE;

// Writes to `sink` the patch that turns `base` into `result`; false when either is larger than
// kLargestDiffedFile, memory runs out, or the sink fails.
bool MakeBinaryPatch(const std::string& base, const std::string& result, PatchOutput& sink);

}  // namespace updater

#endif  // PACK_BINARY_DIFF_H_
