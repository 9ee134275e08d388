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

}  // namespace updater

#endif  // CORE_OS_PROCESS_H_
