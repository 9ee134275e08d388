// The updater's command line, read once: what the host asked this run to do.
#ifndef UPDATER_RUN_REQUEST_H_
#define UPDATER_RUN_REQUEST_H_

#include <cstdint>
#include <string>

namespace updater {

// The number at the start of `text` as an unsigned 32-bit value: leading white space skipped,
// an optional sign, digits up to the first other character; 0 without digits.
std::uint32_t ParseProcessId(const wchar_t* text);

// The positions and options of hostkit/updater_arguments.h, as this run was given them.
struct RunRequest {
  int argumentCount = 0;  // argc, the updater's own path included
  // Host id and program are given (argc >= 3); without them the run does nothing.
  bool complete = false;
  std::uint32_t hostProcessId = 0;
  std::wstring program;  // started again after a successful update; empty: none
  // Both positions given (argc >= 5): the package path is known, and a non-empty new version
  // file is moved onto it.
  bool hasPackage = false;
  std::wstring newVersionFile;
  std::wstring packagePath;
  bool hasUnpackFlag = false;  // the unpack position is given (argc >= 6)
  bool unpack = false;         // and it is exactly "1"
  std::wstring reportPath;     // from "--report=PATH"; empty: none asked for

  bool moveRequested() const { return hasPackage && !newVersionFile.empty(); }
};

// Reads `argv` (argv[0] the program's own path) into a request; any command line is one.
RunRequest ReadRunRequest(int argc, const wchar_t* const* argv);

}  // namespace updater

#endif  // UPDATER_RUN_REQUEST_H_
