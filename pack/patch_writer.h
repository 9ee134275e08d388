// Writes the patch stream the updater applies (docs/delta.md): the header, then blocks of control
// records, diff runs and changed bytes in sections of their own, each block followed by its
// records' extra bytes, from a base and a result held in memory.
#ifndef PACK_PATCH_WRITER_H_
#define PACK_PATCH_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/delta/patch_format.h"
#include "core/delta/patch_streams.h"

namespace updater {

class PatchWriter {
 public:
  explicit PatchWriter(PatchOutput& sink) : sink_(sink) {}

  bool WriteHeader(const PatchHeader& header);
  // Adds `record`, its diff runs (`result` against `base`, over its diff length) and its extra
  // bytes (the `result` bytes after them) to the block being gathered, writing the block out
  // when it is full. Both ranges stay inside their files, unchanged, until Finish.
  bool WriteRecord(const PatchRecord& record, const unsigned char* base,
                   const unsigned char* result);
  // Writes out the last block.
  bool Finish();

 private:
  struct Extra {
    const unsigned char* bytes;
    std::uint64_t size;
  };

  // The record's numbers into the control section, its extra bytes to follow the block.
  void AddControl(const PatchRecord& record, const unsigned char* extra);
  // Writes the gathered block and its extra bytes out; nothing when it holds no record.
  bool WriteBlock();
  std::size_t BlockSize() const;

  PatchOutput& sink_;
  std::vector<unsigned char> sections_[kPatchSectionCount];
  std::uint64_t previous_changed_ = 0;  // the last run's changed length in this block
  std::vector<Extra> extras_;
};

}  // namespace updater

#endif  // PACK_PATCH_WRITER_H_
