/*
 * Opens a file through a held handle on its folder, not by its full path, and returns both with
 * the reason for any refusal.
 */
#include "core/support/held_folder.h"
#include "core/os/system_error.h"
#include "core/path/path_text.h"

namespace updater {

HeldFile OpenHeldFile(const std::wstring& path) {
  HeldFile held;
  std::wstring folder;
  if (!SplitFullPath(path, &folder, &held.name)) {
    held.refusal = ReachRefusal::kMissing;
    return held;
  }
  held.folder = HeldFolder(folder, FolderUse::kReadAndRemove);
  held.file = held.folder.OpenFile(held.name, &held.refusal);
  // Read directly after the failed open, before another system call can replace it.
  if (held.refusal != ReachRefusal::kNone) held.error = LastSystemError();
  return held;
}

}  // namespace updater
