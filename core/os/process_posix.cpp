#include "core/os/process.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>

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

}  // namespace updater
