// How an update request becomes one process start: program, arguments, folder and manner.
#ifndef HOSTKIT_LAUNCH_PLAN_H_
#define HOSTKIT_LAUNCH_PLAN_H_

#include <cstdint>
#include <filesystem>

#include "hostkit/start_updater.h"
#include "os/process_start.h"

namespace updater {

// Whether a path of `request` has no root (no drive, no leading separator), and so needs the
// caller's working folder.
bool NeedsWorkingFolder(const UpdateRequest& request);

// The updater's arguments in their positions: host id (`callerId` when the request sets none),
// program, new version file, package and, when unpacking, the flag "1"; empty fields stay empty
// arguments. Paths without a root are joined to `workingFolder`; the updater's folder is its
// working folder.
ProcessStart PlanLaunch(const UpdateRequest& request, const std::filesystem::path& workingFolder,
                        std::uint32_t callerId);

}  // namespace updater

#endif  // HOSTKIT_LAUNCH_PLAN_H_
