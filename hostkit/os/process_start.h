// Starting a program as a process of its own, detached from the caller. One implementation per
// platform: process_start_win32.cpp and process_start_posix.cpp mirror this header.
#ifndef HOSTKIT_OS_PROCESS_START_H_
#define HOSTKIT_OS_PROCESS_START_H_

#include <cstdint>
#include <filesystem>
#include <vector>

namespace updater {

// The system's own text: UTF-16 on Windows, bytes on Linux.
using NativeText = std::filesystem::path::string_type;

// One process start: what runs, with which arguments, where and how.
struct ProcessStart {
  NativeText program;
  // Without the program's own name.
  std::vector<NativeText> arguments;
  // Its working folder; empty: the caller's.
  NativeText folder;
  // Receives its standard output and error (created or replaced); empty: they go nowhere.
  NativeText outputFile;
  // A name without a folder is looked up as the system looks up commands (PATH); otherwise
  // the program is used as given.
  bool searchPath = false;
  // Windows: a console window of its own, shown; otherwise none is shown.
  bool visibleConsole = false;
  // Windows: through the shell's "runas" verb, which asks for administrator rights; it cannot
  // be given an output file. Elsewhere ignored.
  bool elevated = false;
};

// Which part of a start failed.
enum class StartStep { kOutputFile, kProgram };

// Starts `start.program` detached: in a session of its own (Linux) or with a console of its own
// (Windows), holding none of the caller's handles or streams, standard input empty, signals
// (Linux) unblocked and at their defaults. True once it runs; else `*failed` and `*error` (errno
// or GetLastError()) say what failed.
bool StartDetached(const ProcessStart& start, StartStep* failed, int* error);

// The id of the calling process, as the updater waits for it.
std::uint32_t CallingProcessId();

}  // namespace updater

#endif  // HOSTKIT_OS_PROCESS_START_H_
