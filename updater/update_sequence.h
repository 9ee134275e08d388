// The updater's whole run: wait for the host, move, unpack, report, relaunch.
#ifndef UPDATER_UPDATE_SEQUENCE_H_
#define UPDATER_UPDATE_SEQUENCE_H_

#include <cstdint>

namespace updater {

// The number at the start of `text` as an unsigned 32-bit value: leading white space skipped,
// an optional sign, digits up to the first other character; 0 without digits.
std::uint32_t ParseProcessId(const wchar_t* text);

// Runs the update for the command line `argv` (argv[0] is the program's own path) and returns
// the exit code: 0 when the update was applied, 1 otherwise.
int RunUpdate(int argc, const wchar_t* const* argv);

}  // namespace updater

#endif  // UPDATER_UPDATE_SEQUENCE_H_
