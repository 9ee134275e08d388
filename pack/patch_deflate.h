// A patch's zip entry data: the patch stream deflated raw (method 8) by libdeflate at its
// strongest level, which any inflater reads as it reads every entry.
#ifndef PACK_PATCH_DEFLATE_H_
#define PACK_PATCH_DEFLATE_H_

#include <cstdint>
#include <string>

namespace updater {

// The entry data for `patch`, its size and CRC-32 as the zip records them.
struct DeflatedPatch {
  std::string data;
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;
};

// Deflates `patch` into `deflated`; false when memory runs out.
bool DeflatePatch(const std::string& patch, DeflatedPatch* deflated);

}  // namespace updater

#endif  // PACK_PATCH_DEFLATE_H_
