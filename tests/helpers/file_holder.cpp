// Holds a file the way the updater writes one (exclusively), with "held" in it, until its
// standard input ends. Prints "ready" once the file is held.
#include <cstdio>

#include "core/os/files.h"
#include "core/support/utf8.h"

// A test program of the project's own: every name it uses is the project's.
using namespace updater;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  NativeHandle file = CreateFileForWriting(Utf8ToWide(argv[1]).c_str());
  if (!file.valid() || !WriteToFile(file, "held", 4)) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return 0;
}
