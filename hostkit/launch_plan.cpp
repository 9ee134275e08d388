#include "launch_plan.h"

#include <string>

namespace updater {
namespace {

// Neither a drive nor a leading separator. A path with only one of them (Windows: "\\App",
// "C:App") is read by the updater on the caller's drive as by the caller, and not touched.
bool Rootless(const std::filesystem::path& path) {
  return !path.empty() && !path.has_root_name() && !path.has_root_directory();
}

std::filesystem::path Anchored(const std::filesystem::path& path,
                               const std::filesystem::path& workingFolder) {
  // Joined as text, without resolving anything: the path reaches the updater as the caller
  // wrote it, behind its working folder.
  return Rootless(path) ? workingFolder / path : path;
}

}  // namespace

bool NeedsWorkingFolder(const UpdateRequest& request) {
  for (const std::filesystem::path* path :
       {&request.updater, &request.program, &request.newVersionFile, &request.package,
        &request.outputFile, &request.report}) {
    if (Rootless(*path)) return true;
  }
  return false;
}

ProcessStart PlanLaunch(const UpdateRequest& request, const std::filesystem::path& workingFolder,
                        std::uint32_t callerId) {
  ProcessStart start;
  const std::filesystem::path updater = Anchored(request.updater, workingFolder);
  start.program = updater.native();
  // Digits are the same in every system text; the path type converts them to its own.
  const std::uint32_t host = request.hostProcessId.value_or(callerId);
  start.arguments = {std::filesystem::path(std::to_string(host)).native(),
                     Anchored(request.program, workingFolder).native(),
                     Anchored(request.newVersionFile, workingFolder).native(),
                     Anchored(request.package, workingFolder).native()};
  if (request.unpack) start.arguments.push_back(std::filesystem::path("1").native());
  start.folder = updater.parent_path().native();
  start.outputFile = Anchored(request.outputFile, workingFolder).native();
  start.visibleConsole = request.console == UpdaterConsole::kVisible;
  start.elevated = request.elevated;
  if (!request.report.empty()) {
    start.environment.emplace_back(std::filesystem::path("UPDATER_REPORT").native(),
                                   Anchored(request.report, workingFolder).native());
  }
  return start;
}

}  // namespace updater
