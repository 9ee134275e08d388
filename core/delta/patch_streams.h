// What applying a patch reads and writes: the patch in order, the base by seeks, the result in
// order. The updater feeds a zip entry, the installed file and a temporary file; the check and
// the tests feed memory or nothing.
#ifndef CORE_DELTA_PATCH_STREAMS_H_
#define CORE_DELTA_PATCH_STREAMS_H_

#include <cstddef>
#include <cstdint>

namespace updater {

// The patch's bytes, in order.
class PatchInput {
 public:
  virtual ~PatchInput() = default;
  // Up to `capacity` next bytes into `data`, their count in `*got` (0 at the end); false when
  // the patch cannot be read.
  virtual bool Read(unsigned char* data, std::size_t capacity, std::size_t* got) = 0;
};

// The file a patch is made against, read at any offset.
class PatchBase {
 public:
  virtual ~PatchBase() = default;
  virtual std::uint64_t Size() const = 0;
  // Exactly `size` bytes from `offset` (within Size()) into `data`; false when they cannot be read.
  virtual bool ReadAt(std::uint64_t offset, unsigned char* data, std::size_t size) = 0;
};

// Where the result goes, in order.
class PatchOutput {
 public:
  virtual ~PatchOutput() = default;
  // Appends `size` bytes; false when they cannot be written.
  virtual bool Write(const unsigned char* data, std::size_t size) = 0;
};

}  // namespace updater

#endif  // CORE_DELTA_PATCH_STREAMS_H_
