// A host application's last step before an update: hand the download to the updater, then
// exit. Built by this project's tests and, as a project of its own (examples/CMakeLists.txt),
// against the installed kit; README.md quotes the part between the markers.
#include <cstdio>
#include <string>

// [readme]
#include "hostkit/start_updater.h"

// Hands the downloaded update to the updater. On success, exit at once: the updater waits for
// this process to end before it touches any file.
bool StartUpdate() {
  const std::wstring folder = L"C:\\Program Files\\App\\";  // holds updater.exe and App.exe
  updater::UpdateRequest request;                           // host id: this process
  request.updater = folder + L"updater.exe";
  request.program = folder + L"App.exe";                     // started again afterwards
  request.newVersionFile = folder + L"update.zip.download";  // moved onto the package path,
  request.package = folder + L"update.zip";                  // then unpacked and deleted
  request.unpack = true;
  request.elevated = true;  // Program Files needs administrator rights
  return updater::StartUpdater(request);
}
// [readme]

int main() {
  if (!StartUpdate()) {
    std::fputs("The updater did not start.\n", stderr);
    return 1;
  }
  return 0;  // the updater goes on once this process has ended
}
