// A host application's last step before an update: hand the download to the updater, then
// exit. Built by this project's tests and, as a project of its own (examples/CMakeLists.txt),
// against the installed kit; README.md quotes the part between the markers.
#include <cstdio>
#include <filesystem>

// [readme]
#include "hostkit/start_updater.h"

// Hands the downloaded update to the updater. On success, exit at once: the updater waits for
// this process to end before it touches any file.
updater::StartResult StartUpdate() {
  const std::filesystem::path folder = L"C:\\Program Files\\App";  // updater.exe and App.exe
  updater::UpdateRequest request;                                  // host id: this process
  request.updater = folder / L"updater.exe";
  request.program = folder / L"App.exe";                     // started again afterwards
  request.newVersionFile = folder / L"update.zip.download";  // moved onto the package path,
  request.package = folder / L"update.zip";                  // then unpacked and deleted
  request.unpack = true;
  request.elevated = true;  // Program Files needs administrator rights
  return updater::StartUpdater(request);
}

// Otherwise stay running and tell the user why, with the system's error:
//   "the updater program was not found (error 2: ...)"
// [readme]

int main() {
  const updater::StartResult result = StartUpdate();
  if (!result.started()) {
    std::fprintf(stderr, "The updater did not start: %s.\n",
                 updater::DescribeStart(result).c_str());
    return 1;
  }
  return 0;  // the updater goes on once this process has ended
}
