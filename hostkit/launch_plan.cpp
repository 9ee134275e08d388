#include "hostkit/launch_plan.h"

#include "hostkit/process_start.h"

namespace updater {

LaunchPlan PlanLaunch(const UpdateRequest& request) {
  LaunchPlan plan;
  plan.program = request.updater;
  plan.arguments = {std::to_wstring(request.hostProcessId), request.program, request.newVersionFile,
                    request.package};
  if (request.unpack) plan.arguments.push_back(L"1");
  plan.folder = FolderOf(request.updater);
  plan.console = request.console;
  plan.elevated = request.elevated;
  plan.outputFile = request.outputFile;
  return plan;
}

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t last = path.find_last_of(kFolderSeparators);
  if (last == std::wstring::npos) return std::wstring();
  // "/updater" lives in "/", "C:\updater.exe" in "C:\": the root keeps its separator.
  const bool root = last == 0 || (last == 2 && path[1] == L':');
  return path.substr(0, root ? last + 1 : last);
}

}  // namespace updater
