#include "core/os/files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "core/os/native_path_posix.h"

namespace updater {

namespace {

// The mode asked for the files the updater creates (the umask may take more away): no write
// for group or others, no execution until an entry's mode gives it.
constexpr mode_t kNewFileMode = 0644;

}  // namespace

bool MoveFileReplacing(const std::wstring& from, const std::wstring& to) {
  return std::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

bool RemoveFile(const std::wstring& path) { return unlink(NativePath(path).c_str()) == 0; }

NativeHandle OpenFileForReading(const wchar_t* path) {
  // Non-blocking, so that a pipe or a device in a file's place cannot hold the run.
  NativeHandle file(open(NativePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) return file;
  const int fd = static_cast<int>(file.get());
  struct stat info;
  if (fstat(fd, &info) != 0) {
    const int code = errno;
    file.reset();
    errno = code;
    return file;
  }
  if (!S_ISREG(info.st_mode)) {
    file.reset();
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return file;
  }
  (void)fcntl(fd, F_SETFL, 0);  // a regular file never blocks
  return file;
}

NativeHandle CreateNewFile(const wchar_t* path) {
  // Never writable by group or others, whatever the umask: the data is not checked yet.
  NativeHandle file(
      open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode));
  if (file.valid() && (fchmod(static_cast<int>(file.get()), kNewFileMode) != 0 ||
                       flock(static_cast<int>(file.get()), LOCK_EX | LOCK_NB) != 0)) {
    file.reset();
  }
  return file;
}

NativeHandle CreateUnnamedFile(const wchar_t* folder, bool* unsupported) {
  // Naming one needs /proc, unless the kernel lets its opener link the descriptor itself (Linux
  // 6.10 on, or a privileged process).
  static const bool kNamable = access("/proc/self/fd", X_OK) == 0;
  *unsupported = !kNamable;
  if (!kNamable) {
    errno = EOPNOTSUPP;
    return NativeHandle();
  }
  NativeHandle file(
      open(NativePath(folder).c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, kNewFileMode));
  // A kernel before O_TMPFILE opens the folder itself, and refuses that for writing.
  if (!file.valid()) *unsupported = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
  return file;
}

bool NameUnnamedFile(const NativeHandle& file, const wchar_t* path) {
  const NativePath native(path);
  const int fd = static_cast<int>(file.get());
  static std::atomic<bool> byDescriptor{true};
  if (byDescriptor.load(std::memory_order_relaxed)) {
    if (linkat(fd, "", AT_FDCWD, native.c_str(), AT_EMPTY_PATH) == 0) return true;
    // Refused without the privilege (as ENOENT), or a name that cannot be made: /proc tells.
    if (errno != ENOENT && errno != EPERM) return false;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, native.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    return false;
  }
  byDescriptor.store(false, std::memory_order_relaxed);
  return true;
}

NativeHandle OpenFileForReplacing(const wchar_t* path) {
  NativeHandle file(open(NativePath(path).c_str(), O_WRONLY | O_CLOEXEC));
  if (file.valid() && flock(static_cast<int>(file.get()), LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    file.reset();
    errno = code;
  }
  return file;
}

NativeHandle CreateFileForWriting(const wchar_t* path) {
  const NativePath native(path);
  // A new file needs no truncation, and truncating one makes ext4 flush it on close.
  NativeHandle file(open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  const bool created = file.valid();
  if (!created) {
    if (errno != EEXIST) return file;
    file.reset(open(native.c_str(), O_WRONLY | O_CLOEXEC));
    if (!file.valid()) return file;
  }
  // Truncate only once the lock is ours, so a file another process holds is left as it is.
  const int fd = static_cast<int>(file.get());
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || (!created && ftruncate(fd, 0) != 0)) file.reset();
  return file;
}

NativeHandle CreateNewFileForCopy(const wchar_t* path) {
  NativeHandle file(
      open(NativePath(path).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) return file;
  const int fd = static_cast<int>(file.get());
  // The umask may have asked for less; exactly these bits, so that nobody else opens it.
  if (fchmod(fd, 0600) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) file.reset();
  return file;
}

bool TakePermissionsOf(const wchar_t* replaced, const NativeHandle& file) {
  struct stat info;
  mode_t mode = 0644;
  if (lstat(NativePath(replaced).c_str(), &info) == 0) {
    if (S_ISREG(info.st_mode)) mode = info.st_mode & 0777;
  } else if (errno != ENOENT) {
    return false;
  }
  return fchmod(static_cast<int>(file.get()), mode) == 0;
}

bool SizeOfFile(const NativeHandle& file, std::uint64_t* size) {
  struct stat info;
  if (fstat(static_cast<int>(file.get()), &info) != 0) return false;
  *size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool FreeSpaceIn(const wchar_t* folder, std::uint64_t* bytes) {
  struct statvfs info;
  if (statvfs(NativePath(folder).c_str(), &info) != 0) return false;
  *bytes = static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
  return true;
}

bool RenameOpenedFile(const NativeHandle& file, const std::wstring& from, const std::wstring& to) {
  struct stat opened;
  struct stat named;
  if (fstat(static_cast<int>(file.get()), &opened) != 0) return false;
  if (lstat(NativePath(from).c_str(), &named) != 0) return false;
  if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    errno = ESTALE;  // another file has taken the name: its bytes were never checked
    return false;
  }
  return MoveFileReplacing(from, to);
}

const wchar_t kRunLockName[] = L".updater-run.lock";

bool HoldRunLock(const std::wstring& folder, NativeHandle* lock) {
  // The folder itself is locked: nothing is left in it, and a run that is killed lets go.
  NativeHandle held(open(NativePath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!held.valid()) return true;
  if (flock(static_cast<int>(held.get()), LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;
  *lock = std::move(held);
  return true;
}

bool RemoveFileNotHeld(const std::wstring& path) {
  const NativePath native(path);
  const NativeHandle file(
      open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) return false;
  // Every run keeps its temporary files locked while it uses them.
  if (flock(static_cast<int>(file.get()), LOCK_EX | LOCK_NB) != 0) return false;
  return RemoveOpenedFile(file, path);
}

bool RemoveOpenedFile(const NativeHandle& file, const std::wstring& path) {
  const NativePath native(path);
  struct stat opened;
  struct stat named;
  if (fstat(static_cast<int>(file.get()), &opened) != 0) return false;
  if (lstat(native.c_str(), &named) != 0) return false;
  if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    errno = ESTALE;  // another file has taken the name: it is not ours to remove
    return false;
  }
  return unlink(native.c_str()) == 0;
}

bool ReadFromFile(const NativeHandle& file, void* buffer, std::size_t size, std::size_t* count) {
  for (;;) {
    const ssize_t got = read(static_cast<int>(file.get()), buffer, size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    *count = static_cast<std::size_t>(got);
    return true;
  }
}

bool WriteToFile(const NativeHandle& file, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(static_cast<int>(file.get()), next, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool ReserveFileSpace(const NativeHandle& file, std::uint64_t size) {
  if (size > static_cast<std::uint64_t>(INT64_MAX)) return false;
  // Blocks allocated at once, instead of one reservation per page as each write arrives.
  for (;;) {
    if (fallocate(static_cast<int>(file.get()), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) ==
        0) {
      return true;
    }
    if (errno != EINTR) return false;
  }
}

namespace {

// cachestat (Linux 6.5): how many of a range's pages are cached, and how many wait to be written.
// The same number on every architecture; older kernels answer ENOSYS.
constexpr long kCachestatCall = 451;

struct CacheRange {
  std::uint64_t offset;
  std::uint64_t length;
};

struct CacheCounts {
  std::uint64_t cached;
  std::uint64_t dirty;
  std::uint64_t writeback;
  std::uint64_t evicted;
  std::uint64_t recentlyEvicted;
};

}  // namespace

bool ForgetCachedBytes(const NativeHandle& file, std::uint64_t offset, std::uint64_t size) {
  if (size == 0 || offset > static_cast<std::uint64_t>(INT64_MAX) ||
      size > static_cast<std::uint64_t>(INT64_MAX) - offset) {
    return false;
  }
  const int fd = static_cast<int>(file.get());
  // Dropping a dirty page writes it first: a download about to be removed is not written out
  // for it. Where the kernel cannot tell, nothing is dropped.
  CacheRange range{offset, size};
  CacheCounts counts{};
  if (syscall(kCachestatCall, fd, &range, &counts, 0) != 0 || counts.dirty != 0 ||
      counts.writeback != 0) {
    return false;
  }
  return posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(size),
                       POSIX_FADV_DONTNEED) == 0;
}

bool SeekFile(const NativeHandle& file, std::int64_t offset, SeekOrigin origin,
              std::int64_t* position) {
  const int whence = origin == SeekOrigin::kBegin
                         ? SEEK_SET
                         : (origin == SeekOrigin::kCurrent ? SEEK_CUR : SEEK_END);
  const off_t result = lseek(static_cast<int>(file.get()), static_cast<off_t>(offset), whence);
  if (result < 0) return false;
  *position = static_cast<std::int64_t>(result);
  return true;
}

bool CopyFilePermissions(const wchar_t* from, const wchar_t* to) {
  struct stat info;
  if (stat(NativePath(from).c_str(), &info) != 0) return false;
  return chmod(NativePath(to).c_str(), info.st_mode & 07777) == 0;
}

const bool kFilesHaveUnixModes = true;

bool ReadFileMode(const NativeHandle& file, std::uint32_t* bits) {
  struct stat info;
  if (fstat(static_cast<int>(file.get()), &info) != 0) return false;
  *bits = static_cast<std::uint32_t>(info.st_mode & 07777);
  return true;
}

bool WriteFileMode(const NativeHandle& file, std::uint32_t bits) {
  return fchmod(static_cast<int>(file.get()), static_cast<mode_t>(bits)) == 0;
}

}  // namespace updater
