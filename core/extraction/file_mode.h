// The Unix modes zip entries carry, and the one rule for the mode an entry gives its file on a
// platform that keeps a Unix mode with each file (Linux). Windows ignores them.
#ifndef CORE_EXTRACTION_FILE_MODE_H_
#define CORE_EXTRACTION_FILE_MODE_H_

#include <cstdint>
#include <string>

#include "core/os/files.h"

namespace updater {

// A file's permission bits (07777), where there are any.
struct UnixMode {
  bool present = false;
  std::uint32_t bits = 0;
};

// The mode the updater gives a new file that no entry's mode changes: 0644 (less the umask).
constexpr std::uint32_t kOrdinaryFileMode = 0644;

// The "made by" host of entries whose external attributes carry a Unix mode in their high half.
constexpr std::uint32_t kMadeByUnix = 3;

// The mode an entry carries: made by Unix (`versionMadeBy` >> 8 is 3) with a regular file's mode,
// or one without a type, in the high half of `externalAttributes`; not present otherwise.
UnixMode EntryUnixMode(std::uint32_t versionMadeBy, std::uint32_t externalAttributes);

// The mode a file gets from an entry that carries `entry`, where `base` is the mode it would have
// without it (kOrdinaryFileMode less the umask for a new file, its own for a replaced one): the
// read bits and the owner's write bit of `base`, and the entry's execute bits for each class that
// may read it; never setuid, setgid, sticky, nor write for group or others.
std::uint32_t ModeFromEntry(std::uint32_t base, std::uint32_t entry);

// The mode a file has after an entry is written: `entry` applied to `base`, or `base` as it is
// for an entry without one.
UnixMode ModeAfterEntry(UnixMode base, UnixMode entry);

// Gives the whole file `file`, about to take its place, the mode the entry's `entry` makes of it
// where the platform keeps one (nothing elsewhere): applied to the file's own mode when it
// `replaces` one (whose permissions it was given), else to kOrdinaryFileMode, which a named new
// file has and an unnamed one (`unnamed`: made by CreateUnnamedFile, under the umask) may lack.
// `runnable`: whoever may read it may also run it. False when the mode cannot be read or set;
// else the mode in `*mode` and, for a replacing file, the one it replaced in `*replaced`.
bool GiveEntryMode(const NativeHandle& file, UnixMode entry, bool replaces, bool unnamed,
                   bool runnable, UnixMode* mode, UnixMode* replaced);

// Permission bits as four octal digits, as chmod takes them: "0755".
std::wstring ModeText(std::uint32_t bits);

}  // namespace updater

#endif  // CORE_EXTRACTION_FILE_MODE_H_
