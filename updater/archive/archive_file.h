// The file layer through which minizip reads an archive: the platform's own file calls, so that
// any path opens (wide on Windows) and offsets are 64-bit everywhere.
#ifndef UPDATER_ARCHIVE_ARCHIVE_FILE_H_
#define UPDATER_ARCHIVE_ARCHIVE_FILE_H_

#include <minizip/ioapi.h>

// Fills `functions` for unzOpen2_64, which is then given the archive's path as UTF-8 bytes.
void FillArchiveFileFunctions(zlib_filefunc64_def* functions);

#endif  // UPDATER_ARCHIVE_ARCHIVE_FILE_H_
