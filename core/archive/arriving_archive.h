// Archives whose bytes arrive while they are read (a copy still being made): the file layer
// under the unzipper (archive_file.h) reads them through their ArrivingBytes.
#ifndef CORE_ARCHIVE_ARRIVING_ARCHIVE_H_
#define CORE_ARCHIVE_ARRIVING_ARCHIVE_H_

#include <cstddef>
#include <cstdint>

#include "core/os/files.h"

namespace updater {

// The bytes of an archive that arrive while it is read (a copy still being made): a read waits
// until they are there.
class ArrivingBytes {
 public:
  virtual ~ArrivingBytes() = default;
  // The archive's whole size, known before its bytes arrive.
  virtual std::uint64_t Size() const = 0;
  // Reads up to `size` bytes at `offset`, waiting until at least one has arrived: true with the
  // count in `got` (0 only at the end), false when the bytes will never arrive.
  virtual bool ReadAt(std::uint64_t offset, char* into, std::size_t size, std::size_t* got) = 0;
};

// While it lives, an archive opened through `handle` (ArchiveFileLink::opened) is read through
// `bytes` alone, its size taken from them: the handle only names it. Both must outlive it;
// without `bytes` it does nothing.
class ArrivingArchive {
 public:
  ArrivingArchive(const NativeHandle* handle, ArrivingBytes* bytes);
  ~ArrivingArchive();
  ArrivingArchive(const ArrivingArchive&) = delete;
  ArrivingArchive& operator=(const ArrivingArchive&) = delete;

 private:
  const NativeHandle* handle_;
};

}  // namespace updater

#endif  // CORE_ARCHIVE_ARRIVING_ARCHIVE_H_
