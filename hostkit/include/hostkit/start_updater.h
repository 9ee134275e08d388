// Starts the updater for one update, with a command line that reaches it argument for argument,
// so that the host can exit at once and let the updater replace its files.
#ifndef HOSTKIT_START_UPDATER_H_
#define HOSTKIT_START_UPDATER_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace updater {

// Whether the updater's console window shows on Windows; Linux starts it without a terminal.
enum class UpdaterConsole { kHidden, kVisible };

// One update, field for field the updater's arguments (see README, "Calling the updater"). A
// relative path in any field is read against the caller's working folder, as the caller's own
// file calls read it, and handed to the updater made absolute: nothing the updater does depends
// on the caller's working folder or environment, which an elevated updater does not inherit.
struct UpdateRequest {
  // The updater program; its folder becomes the updater's working folder.
  std::filesystem::path updater;
  // The process the updater waits for before it touches anything; unset: the caller.
  std::optional<std::uint32_t> hostProcessId;
  // Started again after a successful update; empty: nothing is started.
  std::filesystem::path program;
  // Moved onto `package` (same volume); empty: nothing is moved.
  std::filesystem::path newVersionFile;
  // Where the new version file goes, and the zip package unpacked when `unpack` is set.
  std::filesystem::path package;
  bool unpack = false;
  UpdaterConsole console = UpdaterConsole::kHidden;
  // Windows: start it with administrator rights (the "runas" prompt), for folders that need
  // them; Linux has no such prompt. Refused together with `outputFile`, on every platform.
  bool elevated = false;
  // The updater's console lines go to this file (created or replaced); empty: nowhere.
  std::filesystem::path outputFile;
  // The updater writes its report of the run here, a JSON document (see README, "The update
  // report"): ask for one, since it is the only place that says why an update failed (the
  // console lines do not, and the updater keeps no log); empty: no report. Put it in a folder
  // that exists (the updater makes none) and that the package does not write to: with
  // `elevated`, a folder inside the updater's own folder, such as
  // "C:\Program Files\App\reports" (an updater run with rights its caller lacks writes its
  // report nowhere else, and never through a link that someone else planted); otherwise the
  // application's data folder.
  // Named on the updater's command line as "--report=PATH" after the unpack flag (then "0"
  // when `unpack` is not set), so that it reaches an elevated updater too, and it wins over an
  // UPDATER_REPORT the updater would inherit.
  std::filesystem::path report;
};

// Why the updater runs, or why not.
enum class StartOutcome {
  kStarted,
  kNoUpdaterGiven,           // `updater` is empty
  kElevatedWithOutputFile,   // the shell cannot hand a file to an elevated process
  kWorkingFolderUnreadable,  // a path is relative, and the caller's working folder unreadable
  kOutputFileFailed,         // `outputFile` could not be created
  kUpdaterNotFound,          // no file at `updater`, or no folder on the way to it
  kRefused,                  // the system would not start it: not a program, no right to, ...
};

struct StartResult {
  StartOutcome outcome = StartOutcome::kStarted;
  // The system's error number (errno on Linux, GetLastError() on Windows) and its own text for
  // it (UTF-8); 0 and empty when no system call failed.
  int systemError = 0;
  std::string systemMessage;

  bool started() const { return outcome == StartOutcome::kStarted; }
};

// Starts the updater detached from the caller (no inherited handles, streams or, on Linux,
// signal settings) and returns once it runs, or why it did not. An updater that a cut-off run
// left set aside as "<name>.old" (Windows, while it replaced itself) is put back first. After a
// start the caller exits so that the updater can proceed; otherwise it stays and tells the user.
StartResult StartUpdater(const UpdateRequest& request);

// `result` as one line of English for a person, with the system's error where there is one:
// "the updater program was not found (error 2: No such file or directory)".
std::string DescribeStart(const StartResult& result);

}  // namespace updater

#endif  // HOSTKIT_START_UPDATER_H_
