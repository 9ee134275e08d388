// Writes the patch stream the updater applies (docs/delta.md): the header, then each control
// record followed by its diff and extra bytes, from a base and a result held in memory.
#ifndef PACK_PATCH_WRITER_H_
#define PACK_PATCH_WRITER_H_

#include <cstddef>
#include <vector>

#include "core/delta/patch_format.h"
#include "core/delta/patch_streams.h"

namespace updater {

class PatchWriter {
 public:
  explicit PatchWriter(PatchOutput& sink) : sink_(sink) {}

  bool WriteHeader(const PatchHeader& header);
  // Writes `record`, its diff runs (`result` against `base`, over its diff length) and its extra
  // bytes (the `result` bytes after them). The caller keeps both ranges inside their files.
  bool WriteRecord(const PatchRecord& record, const unsigned char* base,
                   const unsigned char* result);

 private:
  PatchOutput& sink_;
  std::vector<unsigned char> chunk_;
};

}  // namespace updater

#endif  // PACK_PATCH_WRITER_H_
