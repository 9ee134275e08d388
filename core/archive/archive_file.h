// The file layer through which minizip reads an archive: the platform's own file calls, so that
// any path opens (wide on Windows) and offsets are 64-bit everywhere.
#ifndef CORE_ARCHIVE_ARCHIVE_FILE_H_
#define CORE_ARCHIVE_ARCHIVE_FILE_H_

#include <cstddef>
#include <cstdint>

#include <minizip/ioapi.h>

#include "core/archive/arriving_archive.h"
#include "core/os/files.h"

namespace updater {

// Ties one archive's file layer to its reader, so that an entry's raw bytes can be read beside
// minizip. Must outlive the archive it was given for.
struct ArchiveFileLink {
  // When set (and it must outlive the archive), the archive is read through this handle and
  // its path is never opened.
  const NativeHandle* opened = nullptr;
  // The file layer's stream while minizip holds the archive open; null otherwise.
  void* stream = nullptr;
};

// Fills `functions` for unzOpen2_64, which is then given the archive's path as UTF-8 bytes.
// With `link` the archive may be read through its handle, and the stream is noted in it.
void FillArchiveFileFunctions(zlib_filefunc64_def* functions, ArchiveFileLink* link = nullptr);

// Reads up to `size` bytes at `offset` of the linked archive into `into`: true with the count
// in `got` (short only at the file's end), false when the file cannot be read.
bool ReadArchiveBytes(const ArchiveFileLink& link, std::uint64_t offset, char* into,
                      std::size_t size, std::size_t* got);

}  // namespace updater

#endif  // CORE_ARCHIVE_ARCHIVE_FILE_H_
