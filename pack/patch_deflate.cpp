#include "pack/patch_deflate.h"

#include <libdeflate.h>

#include <memory>
#include <new>

namespace updater {

namespace {

// libdeflate's strongest level: about 5 % smaller than zlib's level 9 on patches, at a speed
// that is still a small part of making the patch.
constexpr int kPatchDeflateLevel = 12;

struct CompressorFree {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};

}  // namespace

bool DeflatePatch(const std::string& patch, DeflatedPatch* deflated) {
  *deflated = DeflatedPatch();
  std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
      libdeflate_alloc_compressor(kPatchDeflateLevel));
  if (compressor == nullptr) return false;
  try {
    deflated->data.resize(libdeflate_deflate_compress_bound(compressor.get(), patch.size()));
  } catch (const std::bad_alloc&) {
    return false;
  }
  const std::size_t size = libdeflate_deflate_compress(
      compressor.get(), patch.data(), patch.size(), deflated->data.data(), deflated->data.size());
  // The bound always has room; a zero would mean it had not.
  if (size == 0) return false;
  deflated->data.resize(size);
  deflated->size = patch.size();
  deflated->crc32 = libdeflate_crc32(0, patch.data(), patch.size());
  return true;
}

}  // namespace updater
