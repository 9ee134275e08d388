// How a changed file travels in a package made with --delta: as a patch against the installed
// release's file when that is smaller than the file by a margin, otherwise whole.
#ifndef PACK_DELTA_CHOICE_H_
#define PACK_DELTA_CHOICE_H_

#include <cstdint>
#include <string>

#include "core/release/file_sha256.h"
#include "pack/patch_deflate.h"

namespace updater {

// What ChooseDelta found for one file.
struct DeltaChoice {
  bool patched = false;  // ship `patch` (the patch stream) instead of the file
  std::string patch;     // empty unless patched
  DeflatedPatch entry;   // the patch's zip entry data; empty unless patched
  std::uint64_t base_size = 0;
  Sha256Bytes base_sha256{};
  std::uint64_t patch_deflated = 0;  // the patch's entry's data, deflated as the package holds it
  std::uint64_t whole_deflated = 0;  // the file's entry's data when shipped whole
};

// The ratio updater-pack --delta uses: a patch must save at least a tenth of the file's entry,
// or the updater's reading of the base and the record's lines are not worth it.
constexpr double kDeltaRatio = 0.9;

// Decides for `result` (the new release's file) against `base` (the release it is applied
// over): patched when the deflated patch is at most `ratio` (0 < ratio <= 1) of the deflated
// file. A file the patch maker refuses (too large, out of memory) is shipped whole.
DeltaChoice ChooseDelta(const std::string& base, const std::string& result, double ratio);

// Bytes of `data` deflated raw at `level`, as a zip entry holds them; 0 when deflate fails.
std::uint64_t DeflatedSize(const std::string& data, int level);

}  // namespace updater

#endif  // PACK_DELTA_CHOICE_H_
