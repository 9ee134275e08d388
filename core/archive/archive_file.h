// The file layer through which minizip reads an archive: the platform's own file calls, so that
// any path opens (wide on Windows) and offsets are 64-bit everywhere.
#ifndef CORE_ARCHIVE_ARCHIVE_FILE_H_
#define CORE_ARCHIVE_ARCHIVE_FILE_H_

#include <minizip/ioapi.h>

#include "core/os/files.h"

namespace updater {

// Fills `functions` for unzOpen2_64, which is then given the archive's path as UTF-8 bytes.
// With `opened` (which must outlive the archive) the archive is read through that handle
// instead, and the path is never opened.
void FillArchiveFileFunctions(zlib_filefunc64_def* functions, const NativeHandle* opened = nullptr);

}  // namespace updater

#endif  // CORE_ARCHIVE_ARCHIVE_FILE_H_
