// The updater's whole run: wait for the host, move, unpack, report, relaunch.
#ifndef UPDATER_UPDATE_SEQUENCE_H_
#define UPDATER_UPDATE_SEQUENCE_H_

#include <string>

#include "core/os/process.h"
#include "updater/run_report.h"

namespace updater {

// Whether a run started by `caller` may relaunch `program`, and what it then starts (`*start`):
// a run for a caller with fewer rights only a program inside `updaterFolder` that is no file of
// the updater's own, and only where the caller's rights can be taken; any other run whatever
// it is given.
RelaunchRefusal DecideRelaunch(const std::wstring& program, const std::wstring& updaterFolder,
                               const LesserCaller& caller, std::wstring* start);

// Runs the update for the command line `argv` (argv[0] is the program's own path) and returns
// the exit code: 0 when the update was applied, 1 otherwise.
int RunUpdate(int argc, const wchar_t* const* argv);

}  // namespace updater

#endif  // UPDATER_UPDATE_SEQUENCE_H_
