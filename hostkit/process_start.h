// What the kit asks of the operating system. One implementation per platform:
// process_start_win32.cpp and process_start_posix.cpp mirror this header.
#ifndef HOSTKIT_PROCESS_START_H_
#define HOSTKIT_PROCESS_START_H_

#include "hostkit/launch_plan.h"

namespace updater {

// The units that separate folders in a path: "\\/" on Windows, "/" elsewhere.
extern const wchar_t kFolderSeparators[];

// Starts `plan.program` with `plan.arguments` as a detached process that holds none of the
// caller's handles or streams; true once it runs.
bool StartDetached(const LaunchPlan& plan);

}  // namespace updater

#endif  // HOSTKIT_PROCESS_START_H_
