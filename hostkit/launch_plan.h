// How an update request becomes one process start: program, arguments, folder and manner.
#ifndef HOSTKIT_LAUNCH_PLAN_H_
#define HOSTKIT_LAUNCH_PLAN_H_

#include <string>
#include <vector>

#include "hostkit/start_updater.h"

namespace updater {

struct LaunchPlan {
  std::wstring program;
  // Without the program's own name.
  std::vector<std::wstring> arguments;
  // Empty when the program path names no folder: the caller's working folder is kept.
  std::wstring folder;
  UpdaterConsole console = UpdaterConsole::kHidden;
  bool elevated = false;
  std::wstring outputFile;
};

// The updater's arguments in their positions: host id, program, new version file, package and,
// when unpacking, the flag "1". Empty fields stay as empty arguments.
LaunchPlan PlanLaunch(const UpdateRequest& request);

// The part of `path` before its last folder separator (kFolderSeparators); empty when it has
// none. A separator that is the path's first unit (a root) is kept.
std::wstring FolderOf(const std::wstring& path);

}  // namespace updater

#endif  // HOSTKIT_LAUNCH_PLAN_H_
