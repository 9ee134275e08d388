// Processes: the host's end, pauses, the relaunch, the running program and its environment.
#ifndef CORE_OS_PROCESS_H_
#define CORE_OS_PROCESS_H_

#include <cstdint>
#include <string>

namespace updater {

// The platform's name in reports: "win32" or "posix".
extern const wchar_t kPlatformName[];

// What the platform's program files end with: ".exe" on Windows, nothing elsewhere.
extern const wchar_t kProgramSuffix[];

// Blocks until process `id` has ended; false at once (no wait) when it cannot be opened.
bool WaitForProcessEnd(std::uint32_t id);

// Pauses the calling thread.
void PauseMilliseconds(unsigned milliseconds);

// Opens `program` without arguments in `folder`, detached from our streams, without waiting.
bool LaunchProgram(const std::wstring& program, const std::wstring& folder);

// Full path of the running executable; empty when it cannot be read whole.
std::wstring ExecutablePath();

// The value of environment variable `name`, which is then removed from this process's
// environment so that no program it starts inherits it; empty when it is not set.
std::wstring TakeEnvironmentVariable(const wchar_t* name);

// True when this process runs with more rights than its user normally has: on Windows an
// elevated token. Linux never says so: its environment is the caller's own.
bool RunningElevated();

// Whoever started this run, when the run has rights that they lack. On Windows: as
// IsLesserWindowsStart says; the caller is the desktop's user, whose shell starts programs
// unelevated. On Linux:
// root (effective user 0) started by another user: a set-user-id start (the real user), sudo
// (SUDO_UID and SUDO_GID), pkexec (PKEXEC_UID) or a service that names the user it acts for as
// sudo does; never root's own run (no such variable, or user 0).
struct LesserCaller {
  bool lesser = false;  // the run has rights its caller lacks
  bool known = false;   // the program can be started with the caller's rights (`user`, `group`)
  std::uint32_t user = 0;
  std::uint32_t group = 0;
};
LesserCaller FindLesserCaller();

// What Windows tells of a run's start: its own token, and the process that started it.
struct WindowsStart {
  bool elevated = false;     // the run's token is elevated
  bool localSystem = false;  // the run is the system's own account (a service's)
  bool parentKnown = false;  // the starting process could still be asked
  bool parentElevated = false;
};

// Whether a Windows run is made for a caller with fewer rights: an elevated run started by an
// unelevated program (the shell's "runas" for a standard program), or a run as the system's
// account (a service acting on a user's request). An elevated run that an elevated program
// started, or whose starter is gone, is that starter's own. Portable, so that every platform's
// tests hold the rule.
bool IsLesserWindowsStart(const WindowsStart& start);

// Starts `program` without arguments in `folder` as LaunchProgram does, with the rights of
// `caller` (FindLesserCaller) instead of this process's: on Linux as that user and group, on
// Windows through the desktop shell, unelevated. False when it cannot be started so.
bool LaunchProgramAsCaller(const std::wstring& program, const std::wstring& folder,
                           const LesserCaller& caller);

}  // namespace updater

#endif  // CORE_OS_PROCESS_H_
