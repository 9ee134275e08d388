// POSIX (Linux) side of the platform seam. Wide text is UTF-32 here and becomes UTF-8 only
// inside this file.
#include "updater/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <iterator>
#include <vector>

#include <utf8.h>

#include "os/process_start.h"
#include "os/system_error.h"

const wchar_t kPlatformName[] = L"posix";
const wchar_t kProgramSuffix[] = L"";
const wchar_t kPathSeparator = L'/';
const std::size_t kPathCapacity = PATH_MAX;

namespace {

// The mode of the files the updater creates, set whatever the umask: no write for group or
// others, no execution until an entry's mode gives it.
constexpr mode_t kNewFileMode = 0644;
// And of the folders it creates, set whatever the umask: readable by all, writable by the owner.
constexpr mode_t kNewFolderMode = 0755;

// Where DecodeSystemText keeps a byte that is not part of well-formed UTF-8.
constexpr std::uint32_t kEscapedByteBase = 0xDC00;
constexpr std::uint32_t kFirstEscapedByte = kEscapedByteBase + 0x80;
constexpr std::uint32_t kLastEscapedByte = kEscapedByteBase + 0xFF;

// Writes the UTF-8 form of one wide unit (U+FFFD for a unit that is no code point, the byte
// itself for an escaped one) and returns how many bytes it took, 1 to 4.
std::size_t EncodeUnit(wchar_t unit, char* out) {
  std::uint32_t point = static_cast<std::uint32_t>(unit);
  if (point >= kFirstEscapedByte && point <= kLastEscapedByte) {
    *out = static_cast<char>(point - kEscapedByteBase);
    return 1;
  }
  if (!utf8::internal::is_code_point_valid(point)) point = 0xFFFD;
  return static_cast<std::size_t>(utf8::unchecked::append(point, out) - out);
}

// A path's UTF-8 bytes on the stack, so that the file calls made for every extracted entry
// allocate nothing. A path too long for the kernel comes out empty, which every call refuses
// as it would have refused the long one.
class NativePath {
 public:
  explicit NativePath(const wchar_t* text) {
    bytes_[0] = '\0';
    if (text == nullptr) return;
    std::size_t used = 0;
    for (; *text != L'\0'; ++text) {
      char encoded[4];
      const std::size_t size = EncodeUnit(*text, encoded);
      if (used + size >= sizeof(bytes_)) {
        bytes_[0] = '\0';
        return;
      }
      std::memcpy(bytes_ + used, encoded, size);
      used += size;
    }
    bytes_[used] = '\0';
  }
  explicit NativePath(const std::wstring& text) : NativePath(text.c_str()) {}
  NativePath(const NativePath&) = delete;
  NativePath& operator=(const NativePath&) = delete;

  const char* c_str() const { return bytes_; }

 private:
  char bytes_[PATH_MAX];
};

std::string ToNative(const std::wstring& text) { return EncodeUtf8(text.data(), text.size()); }

int OpenPidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

bool ProcessExists(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

bool WaitForProcessEnd(std::uint32_t id) {
  // Ids that do not fit pid_t would name process groups (or everything) to kill(2).
  if (id == 0 || id > static_cast<std::uint32_t>(INT_MAX)) return false;
  const pid_t pid = static_cast<pid_t>(id);
  NativeHandle pidfd(OpenPidFd(pid));
  if (pidfd.valid()) {
    pollfd entry{static_cast<int>(pidfd.get()), POLLIN, 0};
    while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
    }
    return true;
  }
  if (errno != ENOSYS || !ProcessExists(pid)) return false;
  // Kernels before 5.3 have no pidfd: look again every 100 ms.
  while (ProcessExists(pid)) PauseMilliseconds(100);
  return true;
}

void PauseMilliseconds(unsigned milliseconds) {
  timespec left{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

bool MoveFileReplacing(const std::wstring& from, const std::wstring& to) {
  return std::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

bool RemoveFile(const std::wstring& path) { return unlink(NativePath(path).c_str()) == 0; }

bool LaunchProgram(const std::wstring& program, const std::wstring& folder) {
  updater::ProcessStart start;
  start.program = ToNative(program);
  start.folder = ToNative(folder);
  start.searchPath = true;
  updater::StartStep failed = updater::StartStep::kProgram;
  int error = 0;
  if (updater::StartDetached(start, &failed, &error)) return true;
  if (error == EACCES || error == ENOEXEC) {
    // Not a program: let the desktop open it, as the Windows shell would.
    start.arguments = {start.program};
    start.program = "xdg-open";
    if (updater::StartDetached(start, &failed, &error)) return true;
  }
  // The start answers with its error instead of leaving it in errno; keep it for
  // LastSystemError.
  errno = error;
  return false;
}

std::wstring ExecutablePath() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::wstring();
    // A result that fills the buffer may be cut: read again with more room.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return DecodeSystemText(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring TakeEnvironmentVariable(const wchar_t* name) {
  const std::string native = ToNative(name);
  const char* value = std::getenv(native.c_str());
  if (value == nullptr) return std::wstring();
  std::wstring text = DecodeSystemText(value, std::strlen(value));
  (void)unsetenv(native.c_str());  // fails only for a name with '=' in it
  return text;
}

PathKind QueryPathKind(const wchar_t* path) {
  struct stat info;
  if (stat(NativePath(path).c_str(), &info) != 0) return PathKind::kNothing;
  return S_ISDIR(info.st_mode) ? PathKind::kFolder : PathKind::kOther;
}

bool CreateSingleFolder(const wchar_t* path) {
  const NativePath native(path);
  if (mkdir(native.c_str(), kNewFolderMode) != 0) return false;
  // Exactly these bits, whatever the umask took away: the folder is the same in every run.
  const NativeHandle folder(open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return folder.valid() && fchmod(static_cast<int>(folder.get()), kNewFolderMode) == 0;
}

std::wstring FullPath(const wchar_t* path) {
  if (path == nullptr || path[0] == L'\0') return std::wstring();
  std::wstring joined;
  if (path[0] != L'/') {
    std::vector<char> cwd(PATH_MAX + 1);
    if (getcwd(cwd.data(), cwd.size()) == nullptr) return std::wstring();
    joined = DecodeSystemText(cwd.data(), std::strlen(cwd.data()));
    joined.push_back(L'/');
  }
  joined.append(path);

  // Resolved by text alone, as GetFullPathNameW does: ".." never climbs above the root.
  std::wstring full;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t end = joined.find(L'/', start);
    if (end == std::wstring::npos) end = joined.size();
    const std::wstring component = joined.substr(start, end - start);
    if (component == L"..") {
      const std::size_t cut = full.rfind(L'/');
      full.erase(cut == std::wstring::npos ? 0 : cut);
    } else if (!component.empty() && component != L".") {
      full.push_back(L'/');
      full.append(component);
    }
    start = end + 1;
  }
  if (full.empty()) full = L"/";
  if (full.size() >= kPathCapacity) return std::wstring();
  return full;
}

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

SystemError LastSystemError() {
  SystemError error;
  const int code = errno;
  error.code = static_cast<std::uint32_t>(code);
  const std::string text = updater::SystemErrorText(code);
  error.message = DecodeUtf8(text.data(), text.size());
  return error;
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

bool RunningElevated() { return false; }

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

NativeHandle HoldRunLock(const std::wstring& folder) {
  // The folder itself is locked: nothing is left in it, and a run that is killed lets go.
  NativeHandle held(open(NativePath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (held.valid() && flock(static_cast<int>(held.get()), LOCK_EX | LOCK_NB) != 0) held.reset();
  return held;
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

namespace {

// A user id from the environment that sudo or pkexec set; false when absent or not a number.
bool UserFromVariable(const char* name, std::uint32_t* value) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return false;
  std::uint64_t number = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9' || number > 0xFFFFFFFFu / 10) return false;
    number = number * 10 + static_cast<std::uint64_t>(*text - '0');
  }
  if (number > 0xFFFFFFFFu) return false;
  *value = static_cast<std::uint32_t>(number);
  return true;
}

}  // namespace

LesserCaller FindLesserCaller() {
  LesserCaller caller;
  if (geteuid() != 0) return caller;
  if (getuid() != 0) {
    caller.lesser = caller.known = true;
    caller.user = getuid();
    caller.group = getgid();
    return caller;
  }
  std::uint32_t user = 0;
  std::uint32_t group = 0;
  if (UserFromVariable("SUDO_UID", &user) && user != 0) {
    caller.lesser = true;
    // Without its group the user is known by halves: nothing is started as them.
    caller.known = UserFromVariable("SUDO_GID", &group);
  } else if (UserFromVariable("PKEXEC_UID", &user) && user != 0) {
    caller.lesser = true;
    const struct passwd* entry = getpwuid(static_cast<uid_t>(user));
    caller.known = entry != nullptr;
    if (entry != nullptr) group = static_cast<std::uint32_t>(entry->pw_gid);
  } else {
    return caller;
  }
  caller.user = user;
  caller.group = group;
  return caller;
}

bool LaunchProgramAsCaller(const std::wstring& program, const std::wstring& folder,
                           const LesserCaller& caller) {
  if (!caller.known) {
    errno = EPERM;
    return false;
  }
  const NativePath path(program);
  const NativePath where(folder);
  // The program's groups are the caller's own: their supplementary groups from the user
  // database, else none.
  const struct passwd* entry = getpwuid(static_cast<uid_t>(caller.user));
  const std::string name = entry != nullptr ? entry->pw_name : std::string();
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child < 0) {
    const int code = errno;
    (void)close(report[0]);
    (void)close(report[1]);
    errno = code;
    return false;
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on: the exec, or the error through the pipe.
    (void)close(report[0]);
    int code = 0;
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) code = errno;
    if (code == 0 && setsid() < 0) code = errno;
    if (code == 0 &&
        (name.empty() ? setgroups(0, nullptr)
                      : initgroups(name.c_str(), static_cast<gid_t>(caller.group))) != 0) {
      code = errno;
    }
    if (code == 0 && setgid(static_cast<gid_t>(caller.group)) != 0) code = errno;
    if (code == 0 && setuid(static_cast<uid_t>(caller.user)) != 0) code = errno;
    // Dropped for good: root cannot be regained.
    if (code == 0 && (setuid(0) == 0 || geteuid() != static_cast<uid_t>(caller.user))) code = EPERM;
    if (code == 0 && chdir(where.c_str()) != 0) code = errno;
    if (code == 0) {
      char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
      execv(path.c_str(), argv);
      code = errno;
    }
    (void)!write(report[1], &code, sizeof(code));
    _exit(127);
  }
  (void)close(report[1]);
  int code = 0;
  ssize_t got = 0;
  do {
    got = read(report[0], &code, sizeof(code));
  } while (got < 0 && errno == EINTR);
  (void)close(report[0]);
  if (got == static_cast<ssize_t>(sizeof(code))) {
    int status = 0;
    (void)waitpid(child, &status, 0);  // it failed before the exec: nothing is left running
    errno = code;
    return false;
  }
  return true;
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

bool StampFileTime(const wchar_t* path, const LocalMoment& moment) {
  // The moment is local time; like Windows, use the UTC offset in force now, whatever the date.
  const time_t now = time(nullptr);
  tm current;
  if (localtime_r(&now, &current) == nullptr) return false;
  tm fields{};
  fields.tm_year = moment.year - 1900;
  fields.tm_mon = moment.month - 1;
  fields.tm_mday = moment.day;
  fields.tm_hour = moment.hour;
  fields.tm_min = moment.minute;
  fields.tm_sec = moment.second;
  const time_t asUtc = timegm(&fields);
  if (asUtc == static_cast<time_t>(-1)) return false;

  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = asUtc - current.tm_gmtoff;
  times[1].tv_nsec = 0;
  // One call by path: the file was closed by its writer, and advisory locks guard writing only.
  return utimensat(AT_FDCWD, NativePath(path).c_str(), times, 0) == 0;
}

bool LocalUtcOffsetNow(int* minutes) {
  const time_t now = time(nullptr);
  tm current;
  if (localtime_r(&now, &current) == nullptr) return false;
  *minutes = static_cast<int>(current.tm_gmtoff / 60);
  return true;
}

bool SamePath(const std::wstring& a, const std::wstring& b) { return a == b; }

bool NameAllowed(const std::wstring& name) {
  constexpr std::size_t kLongestName = 255;  // NAME_MAX of the common file systems
  return EncodeUtf8(name.data(), name.size()).size() <= kLongestName;
}

bool CopyFilePermissions(const wchar_t* from, const wchar_t* to) {
  struct stat info;
  if (stat(NativePath(from).c_str(), &info) != 0) return false;
  return chmod(NativePath(to).c_str(), info.st_mode & 07777) == 0;
}

std::string EncodeUtf8(const wchar_t* text, std::size_t length) {
  std::string bytes;
  if (text == nullptr) return bytes;
  bytes.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    char encoded[4];
    bytes.append(encoded, EncodeUnit(text[i], encoded));
  }
  return bytes;
}

std::wstring DecodeUtf8(const char* bytes, std::size_t length) {
  std::wstring text;
  if (bytes == nullptr) return text;
  // Entry names are mostly ASCII, which needs neither checking nor a second copy.
  std::size_t ascii = 0;
  while (ascii < length && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
  if (ascii == length) {
    text.assign(bytes, bytes + length);
    return text;
  }
  std::string valid;
  valid.reserve(length);
  utf8::replace_invalid(bytes, bytes + length, std::back_inserter(valid));
  text.reserve(valid.size());
  utf8::unchecked::utf8to32(valid.begin(), valid.end(), std::back_inserter(text));
  return text;
}

std::wstring DecodeSystemText(const char* bytes, std::size_t length) {
  std::wstring text;
  if (bytes == nullptr) return text;
  text.reserve(length);
  const char* next = bytes;
  const char* const end = bytes + length;
  while (next < end) {
    utf8::uint32_t point = 0;
    // On an error the iterator stays where it was: keep that one byte and go on after it.
    if (utf8::internal::validate_next(next, end, point) == utf8::internal::UTF8_OK) {
      text.push_back(static_cast<wchar_t>(point));
    } else {
      text.push_back(static_cast<wchar_t>(kEscapedByteBase + static_cast<unsigned char>(*next)));
      ++next;
    }
  }
  return text;
}

namespace {

// Writes one whole line, as UTF-8, to a standard stream; failures go unnoticed.
void WriteLineTo(int stream, const std::wstring& line) {
  std::string bytes = ToNative(line);
  bytes.push_back('\n');
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = write(stream, next, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    next += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace

void WriteConsoleLine(const std::wstring& line) { WriteLineTo(STDOUT_FILENO, line); }

void WriteErrorLine(const std::wstring& line) { WriteLineTo(STDERR_FILENO, line); }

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
