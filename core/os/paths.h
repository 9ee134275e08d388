// Paths as the platform reads them: its separator and limit, what lies at a path, folders,
// full paths, comparisons and the names it can hold.
#ifndef CORE_OS_PATHS_H_
#define CORE_OS_PATHS_H_

#include <cstddef>
#include <string>

namespace updater {

// The one separator the program's own path code looks for: '\\' on Windows, '/' elsewhere.
extern const wchar_t kPathSeparator;

// Paths hold fewer code units than this, terminator included (MAX_PATH on Windows).
extern const std::size_t kPathCapacity;

enum class PathKind { kNothing, kFolder, kOther };

// What exists at `path`, which may end with a separator.
PathKind QueryPathKind(const wchar_t* path);

// Makes one folder whose parent exists; false when it exists already or cannot be made. On Linux
// its mode is 0755, whatever the umask.
bool CreateSingleFolder(const wchar_t* path);

// Makes one folder whose parent exists, with the same mode whatever the umask: on Linux 0755
// (every user may read and enter it, only its owner change it). False as CreateSingleFolder.
bool CreateFixedModeFolder(const wchar_t* path);

// Removes one empty folder; false when it holds anything or cannot be removed.
bool RemoveEmptyFolder(const wchar_t* path);

// Absolute form of `path` with "." and ".." resolved; empty on failure or beyond kPathCapacity.
std::wstring FullPath(const wchar_t* path);

// True when two full paths name the same file as the platform compares names (on Windows
// without regard to case).
bool SamePath(const std::wstring& a, const std::wstring& b);

// A unit that every spelling SamePath takes as equal shares at its place, for hashing paths: the
// unit itself where names are compared exactly (Linux); on Windows CaseBlindUnit's fold.
wchar_t SamePathUnit(wchar_t c);

// True when the file system can hold a file or folder of this one-component name: on Linux at
// most 255 UTF-8 bytes; on Windows at most 255 UTF-16 units, no device name and none of <>:"|?*
// or the control characters.
bool NameAllowed(const std::wstring& name);

}  // namespace updater

#endif  // CORE_OS_PATHS_H_
