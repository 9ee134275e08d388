// Files by handle and by path: opening, reading, writing, renaming, removing, their modes and
// the room on their volume.
#ifndef CORE_OS_FILES_H_
#define CORE_OS_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/native_handle.h"

namespace updater {

enum class SeekOrigin { kBegin, kCurrent, kEnd };

// Moves a file onto `to`, replacing a file there; never copies, so it fails across volumes.
bool MoveFileReplacing(const std::wstring& from, const std::wstring& to);

// Deletes one file.
bool RemoveFile(const std::wstring& path);

// Opens an existing file for reading; the handle is invalid on failure.
NativeHandle OpenFileForReading(const wchar_t* path);

// Creates or truncates a file for writing only, held so that no other process can open (or lock)
// it while we write; invalid on failure, including when another process holds it.
NativeHandle CreateFileForWriting(const wchar_t* path);

// Creates a new file for writing only, held as CreateFileForWriting holds it; invalid when
// anything exists at `path` already. On Linux its mode is 0644, whatever the umask.
NativeHandle CreateNewFile(const wchar_t* path);

// Creates a file in `folder` that has no name yet, for writing only: nobody else can open it, and
// it vanishes when closed unless NameUnnamedFile gives it a name first. On Linux its mode is 0644
// less the umask until the caller sets one. Invalid on failure, with `*unsupported` true when the
// platform or the folder's file system makes no such files (Windows never does): then a named
// temporary file has to do.
NativeHandle CreateUnnamedFile(const wchar_t* folder, bool* unsupported);

// Gives the file from CreateUnnamedFile the name `path`, on the volume of the folder it was made
// in; false, leaving it unnamed, when anything is there already or the name cannot be made.
bool NameUnnamedFile(const NativeHandle& file, const wchar_t* path);

// Where Windows keeps the lock of a run in the updater's folder (Linux locks the folder itself):
// the file exists only while a run holds it.
extern const wchar_t kRunLockName[];

// Takes the lock of the one run that may work in `folder`, held in `*lock` until it closes. False
// at once, without waiting, when another run holds it; true with `*lock` invalid when no lock
// can be taken for another reason (a folder this process may not write on Windows), in which
// case this run cannot change the folder either.
bool HoldRunLock(const std::wstring& folder, NativeHandle* lock);

// Deletes one file unless a running process holds it (a run's temporary file, which it keeps
// locked on Linux and open without shared deletion on Windows); false when it stays.
bool RemoveFileNotHeld(const std::wstring& path);

// Opens an existing file for writing without changing it, held as CreateFileForWriting holds it:
// valid when the file could be written over now (not read-only, not held by another process).
NativeHandle OpenFileForReplacing(const wchar_t* path);

// Creates a new file for reading and writing, never through an existing name (a link there is a
// failure), held as CreateFileForWriting holds it; it may still be renamed while open. On Linux
// only its owner may read or write it, whatever the umask.
NativeHandle CreateNewFileForCopy(const wchar_t* path);

// Gives the open file `file` the permission bits of the file at `replaced`, which it is about to
// replace, or the ordinary ones of a new file (readable by all, writable by its owner) when
// nothing is there; never setuid, setgid or sticky. Windows keeps no such bits: nothing to do.
bool TakePermissionsOf(const wchar_t* replaced, const NativeHandle& file);

// Renames the file that `file` (from CreateNewFileForCopy) holds open from `from` to `to`,
// replacing a file there, only while `from` still names that file; the handle stays open on it.
bool RenameOpenedFile(const NativeHandle& file, const std::wstring& from, const std::wstring& to);

// Removes the file that `file` (from CreateNewFileForCopy) holds open, which `path` named; never
// another file that has taken that name since. On Windows the file goes once the last handle to it
// closes.
bool RemoveOpenedFile(const NativeHandle& file, const std::wstring& path);

// The size of the open file: for a sparse file, the size it claims, holes included.
bool SizeOfFile(const NativeHandle& file, std::uint64_t* size);

// Bytes that this process may still write to the volume that holds `folder` (on Linux without
// the blocks reserved for root; on Windows within the user's quota).
bool FreeSpaceIn(const wchar_t* folder, std::uint64_t* bytes);

// Reads up to `size` bytes; `*count` is 0 at the end of the file.
bool ReadFromFile(const NativeHandle& file, void* buffer, std::size_t size, std::size_t* count);

// Writes all `size` bytes.
bool WriteToFile(const NativeHandle& file, const void* data, std::size_t size);

// Asks the file system to set aside room for the first `size` bytes of a file about to be
// written, without changing the size it reports; false when it cannot (writing still works).
bool ReserveFileSpace(const NativeHandle& file, std::uint64_t size);

// Lets the system drop what it caches of bytes [offset, offset + size) of a file read once, when
// none of them waits to be written, so that their memory serves the next pages; the file is
// unchanged. False where it does not.
bool ForgetCachedBytes(const NativeHandle& file, std::uint64_t offset, std::uint64_t size);

// Moves the file position; `*position` receives the new offset from the start.
bool SeekFile(const NativeHandle& file, std::int64_t offset, SeekOrigin origin,
              std::int64_t* position);

// Gives file `to` the access permissions of file `from`, where the platform keeps them with the
// file (Linux); elsewhere a new file gets them from its folder and this does nothing.
bool CopyFilePermissions(const wchar_t* from, const wchar_t* to);

// True where the platform keeps a Unix mode with each file (Linux); false on Windows.
extern const bool kFilesHaveUnixModes;

// The permission bits (07777) of the file `file` holds open; false where the platform keeps no
// Unix mode, and on failure.
bool ReadFileMode(const NativeHandle& file, std::uint32_t* bits);

// Gives the file `file` holds open these permission bits; true, doing nothing, where the platform
// keeps no Unix mode.
bool WriteFileMode(const NativeHandle& file, std::uint32_t bits);

}  // namespace updater

#endif  // CORE_OS_FILES_H_
