// Runs the package extraction alone, without the update run's pauses:
//   extract_driver PACKAGE TARGET_FOLDER
// Prints "extracted" or "not extracted" and exits 0 or 1 to match.
#include <cstdio>

#include "core/extraction/extract_package.h"
#include "core/support/utf8.h"

// A test program of the project's own: every name it uses is the project's.
using namespace updater;

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const bool extracted = ExtractPackage(Utf8ToWide(argv[1]).c_str(), Utf8ToWide(argv[2]).c_str());
  std::printf(extracted ? "extracted\n" : "not extracted\n");
  return extracted ? 0 : 1;
}
