/*
 * Judges a Windows start by its account, elevation and parent's elevation.
 */
#include "core/os/process.h"

namespace updater {

bool IsLesserWindowsStart(const WindowsStart& start) {
  if (start.localSystem) return true;
  return start.elevated && start.parentKnown && !start.parentElevated;
}

}  // namespace updater
