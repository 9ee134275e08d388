// Starts the updater for one update, with a command line that reaches it argument for argument,
// so that the host can exit at once and let the updater replace its files.
#ifndef HOSTKIT_START_UPDATER_H_
#define HOSTKIT_START_UPDATER_H_

#include <cstdint>
#include <string>

namespace updater {

// The id of the calling process, as the updater expects it for the process to wait for.
std::uint32_t CallingProcessId();

// Whether the updater's console window shows on Windows; Linux starts it without a terminal.
enum class UpdaterConsole { kHidden, kVisible };

// One update, field for field the updater's arguments (see README, "Calling the updater").
struct UpdateRequest {
  // Full path of the updater program; its folder becomes the updater's working folder.
  std::wstring updater;
  // The process the updater waits for before it touches anything: by default the caller.
  std::uint32_t hostProcessId = CallingProcessId();
  // Started again after a successful update; empty: nothing is started.
  std::wstring program;
  // Moved onto `package` (same volume); empty: nothing is moved.
  std::wstring newVersionFile;
  // Where the new version file goes, and the zip package unpacked when `unpack` is set.
  std::wstring package;
  bool unpack = false;
  UpdaterConsole console = UpdaterConsole::kHidden;
  // Windows: start it with administrator rights (the "runas" prompt), for folders that need
  // them; cannot be combined with `outputFile`. Linux has no such prompt and ignores it.
  bool elevated = false;
  // The updater's console lines go to this file (created or replaced); empty: nowhere.
  std::wstring outputFile;
};

// Starts the updater detached from the caller (no inherited handles or streams) and returns once
// it runs, or false when it could not be started. The caller then exits so that it can proceed.
bool StartUpdater(const UpdateRequest& request);

}  // namespace updater

#endif  // HOSTKIT_START_UPDATER_H_
