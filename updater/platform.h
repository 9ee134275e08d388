// Everything the updater asks of the operating system. One implementation per platform:
// platform_win32.cpp and platform_posix.cpp mirror this header function for function.
#ifndef UPDATER_PLATFORM_H_
#define UPDATER_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/native_handle.h"

// The one separator the program's own path code looks for: '\\' on Windows, '/' elsewhere.
extern const wchar_t kPathSeparator;

// The platform's name in reports: "win32" or "posix".
extern const wchar_t kPlatformName[];

// What the platform's program files end with: ".exe" on Windows, nothing elsewhere.
extern const wchar_t kProgramSuffix[];

// Paths hold fewer code units than this, terminator included (MAX_PATH on Windows).
extern const std::size_t kPathCapacity;

// Handles are owned by the host kit's NativeHandle, which the updater shares.
using updater::NativeHandle;

// A local calendar moment, already checked to name a real day and time.
struct LocalMoment {
  int year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
};

enum class PathKind { kNothing, kFolder, kOther };

// The system's account of a failed call: its error number and its own message for it.
struct SystemError {
  std::uint32_t code = 0;  // errno on Linux, GetLastError() on Windows; 0 for none
  std::wstring message;
};

// The error the last failed system call on this thread left.
SystemError LastSystemError();

enum class SeekOrigin { kBegin, kCurrent, kEnd };

// Blocks until process `id` has ended; false at once (no wait) when it cannot be opened.
bool WaitForProcessEnd(std::uint32_t id);

// Pauses the calling thread.
void PauseMilliseconds(unsigned milliseconds);

// Moves a file onto `to`, replacing a file there; never copies, so it fails across volumes.
bool MoveFileReplacing(const std::wstring& from, const std::wstring& to);

// Deletes one file.
bool RemoveFile(const std::wstring& path);

// Opens `program` without arguments in `folder`, detached from our streams, without waiting.
bool LaunchProgram(const std::wstring& program, const std::wstring& folder);

// Full path of the running executable; empty when it cannot be read whole.
std::wstring ExecutablePath();

// The value of environment variable `name`, which is then removed from this process's
// environment so that no program it starts inherits it; empty when it is not set.
std::wstring TakeEnvironmentVariable(const wchar_t* name);

// Writes one whole line to standard output and flushes it; failures go unnoticed.
void WriteConsoleLine(const std::wstring& line);

// What exists at `path`, which may end with a separator.
PathKind QueryPathKind(const wchar_t* path);

// Makes one folder whose parent exists; false when it exists already or cannot be made. On Linux
// its mode is 0755, whatever the umask.
bool CreateSingleFolder(const wchar_t* path);

// Absolute form of `path` with "." and ".." resolved; empty on failure or beyond kPathCapacity.
std::wstring FullPath(const wchar_t* path);

// Opens an existing file for reading; the handle is invalid on failure.
NativeHandle OpenFileForReading(const wchar_t* path);

// Creates or truncates a file for writing only, held so that no other process can open (or lock)
// it while we write; invalid on failure, including when another process holds it.
NativeHandle CreateFileForWriting(const wchar_t* path);

// Creates a new file for writing only, held as CreateFileForWriting holds it; invalid when
// anything exists at `path` already. On Linux its mode is 0644, whatever the umask.
NativeHandle CreateNewFile(const wchar_t* path);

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

// True when this process runs with more rights than its user normally has: on Windows an
// elevated token. Linux never says so: its environment is the caller's own.
bool RunningElevated();

// Whoever started this run, when the run has rights that they lack. On Windows: an elevated
// token (the caller is the desktop's user, `known` false). On Linux: root (effective user 0)
// started by another user: a set-user-id start (the real user), sudo (SUDO_UID, SUDO_GID),
// pkexec (PKEXEC_UID) or a service that names the user it acts for as sudo does; never root's
// own run.
struct LesserCaller {
  bool lesser = false;  // the run has rights its caller lacks
  bool known = false;   // `user` and `group` say who the caller is
  std::uint32_t user = 0;
  std::uint32_t group = 0;
};
LesserCaller FindLesserCaller();

// Starts `program` without arguments in `folder` as LaunchProgram does, with the rights of
// `caller` (FindLesserCaller) instead of this process's: on Linux as that user and group, on
// Windows through the desktop shell, unelevated. False when it cannot be started so.
bool LaunchProgramAsCaller(const std::wstring& program, const std::wstring& folder,
                           const LesserCaller& caller);

// Where Windows keeps the lock of a run in the updater's folder (Linux locks the folder itself):
// the file exists only while a run holds it.
extern const wchar_t kRunLockName[];

// Holds the lock of the one run that may work in `folder` until the handle closes; invalid at
// once, without waiting, when another run holds it (or it cannot be taken).
NativeHandle HoldRunLock(const std::wstring& folder);

// Deletes one file unless a running process holds it (a run's temporary file, which it keeps
// locked on Linux and open without shared deletion on Windows); false when it stays.
bool RemoveFileNotHeld(const std::wstring& path);

// Reads up to `size` bytes; `*count` is 0 at the end of the file.
bool ReadFromFile(const NativeHandle& file, void* buffer, std::size_t size, std::size_t* count);

// Writes all `size` bytes.
bool WriteToFile(const NativeHandle& file, const void* data, std::size_t size);

// Moves the file position; `*position` receives the new offset from the start.
bool SeekFile(const NativeHandle& file, std::int64_t offset, SeekOrigin origin,
              std::int64_t* position);

// Sets a closed file's modification (and, where there is one, creation) time to `moment`, read
// as local time with the UTC offset in force now; keeps its access time. False when the file
// is missing or cannot be stamped (on Windows also when another process holds it open).
bool StampFileTime(const wchar_t* path, const LocalMoment& moment);

// The UTC offset in force now, in minutes east of UTC: the one StampFileTime applies. False
// when the system cannot say.
bool LocalUtcOffsetNow(int* minutes);

// True when two full paths name the same file as the platform compares names (on Windows
// without regard to case).
bool SamePath(const std::wstring& a, const std::wstring& b);

// True when the file system can hold a file or folder of this one-component name: on Linux at
// most 255 UTF-8 bytes; on Windows at most 255 UTF-16 units, no device name and none of <>:"|?*
// or the control characters.
bool NameAllowed(const std::wstring& name);

// Gives file `to` the access permissions of file `from`, where the platform keeps them with the
// file (Linux); elsewhere a new file gets them from its folder and this does nothing.
bool CopyFilePermissions(const wchar_t* from, const wchar_t* to);

// UTF-8 form of `length` wide units; ill-formed units become U+FFFD, except that on Linux the
// units U+DC80 to U+DCFF that DecodeSystemText made become their bytes again. Empty on failure.
std::string EncodeUtf8(const wchar_t* text, std::size_t length);

// Wide form of `length` UTF-8 bytes; ill-formed bytes become U+FFFD. Empty on failure.
std::wstring DecodeUtf8(const char* bytes, std::size_t length);

// Wide form of bytes the system hands over (arguments, paths), without loss: on Linux each byte
// of an ill-formed UTF-8 sequence becomes U+DC80 + byte, which EncodeUtf8 turns back into that
// byte. Windows, whose system text is wide already, reads them as DecodeUtf8 does.
std::wstring DecodeSystemText(const char* bytes, std::size_t length);

// Writes one whole line to standard error, as WriteConsoleLine writes to standard output.
void WriteErrorLine(const std::wstring& line);

// True where the platform keeps a Unix mode with each file (Linux); false on Windows.
extern const bool kFilesHaveUnixModes;

// The permission bits (07777) of the file `file` holds open; false where the platform keeps no
// Unix mode, and on failure.
bool ReadFileMode(const NativeHandle& file, std::uint32_t* bits);

// Gives the file `file` holds open these permission bits; true, doing nothing, where the platform
// keeps no Unix mode.
bool WriteFileMode(const NativeHandle& file, std::uint32_t bits);

#endif  // UPDATER_PLATFORM_H_
