// Holds a file the way the updater writes one (exclusively), with "held" in it, until its
// standard input ends. Prints "ready" once the file is held. With --keep first, holds an existing
// file as it is: locked on Linux, on Windows open for writing and shared with nobody.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/os/files.h"
#include "core/support/utf8.h"

// A test program of the project's own: every name it uses is the project's.
using namespace updater;

int main(int argc, char** argv) {
  const bool keep = argc == 3 && std::strcmp(argv[1], "--keep") == 0;
  if (argc != 2 && !keep) return 2;
  const std::wstring path = Utf8ToWide(argv[argc - 1]);
  NativeHandle file =
      keep ? OpenFileForReplacing(path.c_str()) : CreateFileForWriting(path.c_str());
  if (!file.valid() || (!keep && !WriteToFile(file, "held", 4))) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return 0;
}
