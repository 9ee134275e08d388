// The updater's whole run: wait for the host, move, unpack, report, relaunch.
#ifndef UPDATER_UPDATE_SEQUENCE_H_
#define UPDATER_UPDATE_SEQUENCE_H_

namespace updater {

// Runs the update for the command line `argv` (argv[0] is the program's own path) and returns
// the exit code: 0 when the update was applied, 1 otherwise.
int RunUpdate(int argc, const wchar_t* const* argv);

}  // namespace updater

#endif  // UPDATER_UPDATE_SEQUENCE_H_
