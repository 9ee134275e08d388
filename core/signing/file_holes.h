// What a copy written out of order asks of the file system: that bytes written far beyond the
// rest leave a hole before them, filled later, rather than zeros written first.
#ifndef CORE_SIGNING_FILE_HOLES_H_
#define CORE_SIGNING_FILE_HOLES_H_

#include "core/os/files.h"

namespace updater {

// Lets `file` (new, open for writing) hold holes; false when the file system refuses. Linux
// file systems leave holes anyway; NTFS does once the file is marked sparse.
bool AllowHoles(const NativeHandle& file);

}  // namespace updater

#endif  // CORE_SIGNING_FILE_HOLES_H_
