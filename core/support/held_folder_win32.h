// The Windows held folder's decisions, apart from the calls that feed them.
#ifndef CORE_SUPPORT_HELD_FOLDER_WIN32_H_
#define CORE_SUPPORT_HELD_FOLDER_WIN32_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace updater {

// Length of the root of a full path, "C:\" or "\\server\share\" (or "\\server\share" at the
// end); 0 for any other form, which the held folder refuses.
std::size_t RootLength(const std::wstring& path);

// True when a folder on the way, with these file attributes, may be gone
// through: a folder that is no reparse point (no symbolic link, no junction, no mount point).
bool MayPassThrough(std::uint32_t attributes);

// True when a file with these attributes may be taken as a file: no folder, no reparse point,
// no device.
bool IsPlainFile(std::uint32_t attributes);

// How a held folder shares itself while held: never for deletion; for writing only when it is
// the `last` on the way and files are `renamedInto` it.
unsigned long FolderSharing(bool last, bool renamedInto);

// The path with the prefix that makes Windows take every name as it is (no device names):
// "\\?\C:\..." or "\\?\UNC\server\share\...".
std::wstring VerbatimPath(const std::wstring& path);

}  // namespace updater

#endif  // CORE_SUPPORT_HELD_FOLDER_WIN32_H_
