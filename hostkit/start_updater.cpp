#include "hostkit/start_updater.h"

#include "hostkit/launch_plan.h"
#include "hostkit/process_start.h"

namespace updater {

bool StartUpdater(const UpdateRequest& request) {
  if (request.updater.empty()) return false;
  return StartDetached(PlanLaunch(request));
}

}  // namespace updater
