// How an update request becomes one process start: program, arguments, folder and manner.
#ifndef HOSTKIT_LAUNCH_PLAN_H_
#define HOSTKIT_LAUNCH_PLAN_H_

#include <cstdint>
#include <filesystem>

#include "hostkit/start_updater.h"
#include "os/process_start.h"

namespace updater {

// Whether a path of `request` is not absolute, and so needs the caller's working folder.
bool NeedsWorkingFolder(const UpdateRequest& request);

// The updater's arguments in their positions: host id (`callerId` when the request sets none),
// program, new version file, package, the unpack flag ("1" when unpacking; "0" when only the
// report needs the position) and "--report=PATH" for a report; empty fields stay empty
// arguments. Every path is made absolute against `workingFolder` (a Windows path such as
// "C:App" on another drive against that drive's working folder); the updater's folder is its
// working folder.
ProcessStart PlanLaunch(const UpdateRequest& request, const std::filesystem::path& workingFolder,
                        std::uint32_t callerId);

}  // namespace updater

#endif  // HOSTKIT_LAUNCH_PLAN_H_
