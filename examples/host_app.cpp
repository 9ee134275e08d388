// A host application's last step before an update: hand the download to the updater, then
// exit; and its first step after one: read what the updater's report says. Built by this
// project's tests and, as a project of its own (examples/CMakeLists.txt), against the installed
// kit; README.md quotes the part between the markers.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// [readme]
#include "hostkit/start_updater.h"

const std::filesystem::path kFolder = L"C:\\Program Files\\App";  // updater.exe and App.exe
// The updater's report of the run: its console lines never say why an update failed, and it
// keeps no log. In a folder that exists (the installer makes it), outside what the package
// writes, and for an elevated updater one that only administrators can write.
const std::filesystem::path kReport = kFolder / L"reports" / L"update.json";

// Hands the downloaded update to the updater. On success, exit at once: the updater waits for
// this process to end before it touches any file.
updater::StartResult StartUpdate() {
  updater::UpdateRequest request;  // host id: this process
  request.updater = kFolder / L"updater.exe";
  request.program = kFolder / L"App.exe";                     // started again afterwards
  request.newVersionFile = kFolder / L"update.zip.download";  // moved onto the package path,
  request.package = kFolder / L"update.zip";                  // then unpacked and deleted
  request.unpack = true;
  request.elevated = true;  // Program Files needs administrator rights
  request.report = kReport;
  return updater::StartUpdater(request);
}

// Otherwise stay running and tell the user why, with the system's error:
//   "the updater program was not found (error 2: ...)"

// At start-up: the report of the last update, one line of JSON, or empty when there is none.
// Read it with your JSON library: "applied" false means nothing was applied, and the step that
// failed says why ("steps.unpack.outcome", "problem" and the system's "error"; in signed mode
// "signature.files[].outcome"); each of "entries[]" says what became of one file.
std::string LastUpdateReport() {
  std::ifstream in(kReport, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// [readme]

int main() {
  const std::string report = LastUpdateReport();
  if (report.find("\"applied\":false") != std::string::npos) {
    // A real application shows the reason and offers to try again; this one hands it on whole.
    std::fprintf(stderr, "The last update failed; its report: %s\n", report.c_str());
  }
  const updater::StartResult result = StartUpdate();
  if (!result.started()) {
    std::fprintf(stderr, "The updater did not start: %s.\n",
                 updater::DescribeStart(result).c_str());
    return 1;
  }
  return 0;  // the updater goes on once this process has ended
}
