/*
 * Weighs two ways to ship a file by their deflated sizes: the new bytes whole, or a patch from the
 * base. ChooseDelta fills its answer step by step, so an early return after a failure leaves
 * `patched` false, which means whole, with the figures found so far. DeflatedSize supplies the
 * whole file's side of the comparison.
 */
#include "pack/delta_choice.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "core/delta/memory_streams.h"
#include "pack/binary_diff.h"
#include "pack/zip_writer.h"

namespace updater {

std::uint64_t DeflatedSize(const std::string& data, int level) {
  z_stream stream{};
  // Negative window bits make zlib write raw deflate, without its own header and checksum.
  if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
  // Overwritten on each turn: the output is counted, not kept.
  std::vector<unsigned char> out(1 << 16);
  std::uint64_t total = 0;
  std::size_t offset = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    // zlib counts input in 32 bits: fed a piece at a time.
    if (stream.avail_in == 0 && offset < data.size()) {
      const std::size_t take = std::min<std::size_t>(data.size() - offset, 1 << 30);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + offset));
      stream.avail_in = static_cast<uInt>(take);
      offset += take;
    }
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    // Z_FINISH starts once the last piece is handed over and is repeated until the stream ends.
    // Empty data gets it on the first call and still counts the few bytes of an empty stream.
    status = deflate(&stream, offset == data.size() ? Z_FINISH : Z_NO_FLUSH);
    if (status == Z_STREAM_ERROR) break;
    total += out.size() - stream.avail_out;
  }
  (void)deflateEnd(&stream);  // the count is known; nothing is left to release or report
  return status == Z_STREAM_END ? total : 0;
}

DeltaChoice ChooseDelta(const std::string& base, const std::string& result, double ratio) {
  DeltaChoice choice;
  choice.base_size = base.size();
  Sha256Stream hash;
  if (!hash.Update(reinterpret_cast<const unsigned char*>(base.data()), base.size()) ||
      !hash.Finish(&choice.base_sha256)) {
    return choice;
  }
  choice.whole_deflated = DeflatedSize(result, ZipWriter::kFileLevel);
  StringPatchOutput patch;
  if (!MakeBinaryPatch(base, result, patch)) return choice;
  DeflatedPatch entry;
  if (!DeflatePatch(patch.bytes, &entry)) return choice;
  choice.patch_deflated = entry.data.size();
  // With ratio 0.9 and a whole size of 1000, a patch of 900 is taken and one of 901 is not. A
  // whole size of 0, from a failed deflate, lets no patch of any length through.
  if (static_cast<double>(choice.patch_deflated) <=
      ratio * static_cast<double>(choice.whole_deflated)) {
    choice.patched = true;
    choice.patch = std::move(patch.bytes);
    choice.entry = std::move(entry);
  }
  return choice;
}

}  // namespace updater
