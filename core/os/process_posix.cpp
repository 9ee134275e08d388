#include "core/os/process.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/os/files.h"
#include "core/os/native_path_posix.h"
#include "os/process_start.h"

namespace updater {

const wchar_t kPlatformName[] = L"posix";

const wchar_t kProgramSuffix[] = L"";

namespace {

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

bool RunningElevated() { return false; }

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
  // The caller's own home and names, not root's: the program keeps its settings there.
  const std::string home = entry != nullptr ? entry->pw_dir : std::string();
  const std::string shell = entry != nullptr ? entry->pw_shell : std::string();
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
    if (code == 0 && !name.empty()) {
      // One thread: the environment is this process's alone.
      if (setenv("HOME", home.c_str(), 1) != 0 || setenv("USER", name.c_str(), 1) != 0 ||
          setenv("LOGNAME", name.c_str(), 1) != 0 || setenv("SHELL", shell.c_str(), 1) != 0) {
        code = errno;
      }
    }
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

}  // namespace updater
