/*
 * Adapts the platform's file calls to the callback table through which minizip reads archives.
 * Opening allocates an ArchiveStream that owns the file handle; minizip passes that pointer back
 * to the other callbacks until the close callback deletes it. Read and tell failures set the
 * stream's failed flag, which is not cleared again, so the error callback keeps reporting them.
 */
#include "updater/archive/archive_file.h"

#include <new>

#include "updater/platform.h"
#include "updater/support/utf8.h"

namespace {

struct ArchiveStream {
  explicit ArchiveStream(NativeHandle opened) : file(std::move(opened)) {}
  NativeHandle file;
  bool failed = false;
};

voidpf ZCALLBACK OpenArchiveFile(voidpf, const void* path, int mode) {
  // Only a plain read request is accepted; a mode with the write bit, alone or added to read,
  // gives null.
  if (path == nullptr || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) {
    return nullptr;
  }
  NativeHandle file = OpenFileForReading(Utf8ToWide(static_cast<const char*>(path)).c_str());
  if (!file.valid()) return nullptr;
  // The nothrow form turns a failed allocation into null, which minizip takes as a failed open,
  // instead of an exception crossing C code.
  return new (std::nothrow) ArchiveStream(std::move(file));
}

uLong ZCALLBACK ReadArchiveFile(voidpf, voidpf stream, void* buffer, uLong size) {
  ArchiveStream* archive = static_cast<ArchiveStream*>(stream);
  char* next = static_cast<char*>(buffer);
  uLong total = 0;
  // minizip takes a short count for the end of the file, so fill the request where we can.
  while (total < size) {
    std::size_t got = 0;
    if (!ReadFromFile(archive->file, next + total, size - total, &got)) {
      archive->failed = true;
      break;
    }
    if (got == 0) break;
    total += static_cast<uLong>(got);
  }
  return total;
}

uLong ZCALLBACK WriteArchiveFile(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellArchiveFile(voidpf, voidpf stream) {
  ArchiveStream* archive = static_cast<ArchiveStream*>(stream);
  std::int64_t position = 0;
  // Moving by zero from the current position leaves it unchanged and yields the offset.
  if (!SeekFile(archive->file, 0, SeekOrigin::kCurrent, &position)) {
    archive->failed = true;
    return static_cast<ZPOS64_T>(-1);
  }
  return static_cast<ZPOS64_T>(position);
}

// Returns 0 once the position has moved and -1 on failure. With the end as origin, an offset of
// 2^64 - 22 becomes -22 and lands 22 bytes before the end.
long ZCALLBACK SeekArchiveFile(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  ArchiveStream* archive = static_cast<ArchiveStream*>(stream);
  SeekOrigin from = SeekOrigin::kBegin;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) from = SeekOrigin::kCurrent;
  if (origin == ZLIB_FILEFUNC_SEEK_END) from = SeekOrigin::kEnd;
  std::int64_t position = 0;
  // Offsets from the current position or the end arrive as unsigned two's complement.
  return SeekFile(archive->file, static_cast<std::int64_t>(offset), from, &position) ? 0 : -1;
}

int ZCALLBACK CloseArchiveFile(voidpf, voidpf stream) {
  delete static_cast<ArchiveStream*>(stream);
  return 0;
}

int ZCALLBACK ArchiveFileError(voidpf, voidpf stream) {
  return static_cast<ArchiveStream*>(stream)->failed ? 1 : 0;
}

}  // namespace

void FillArchiveFileFunctions(zlib_filefunc64_def* functions) {
  functions->zopen64_file = OpenArchiveFile;
  functions->zread_file = ReadArchiveFile;
  functions->zwrite_file = WriteArchiveFile;
  functions->ztell64_file = TellArchiveFile;
  functions->zseek64_file = SeekArchiveFile;
  functions->zclose_file = CloseArchiveFile;
  functions->zerror_file = ArchiveFileError;
  functions->opaque = nullptr;
}
