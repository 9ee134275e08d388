#include "core/support/held_folder.h"

namespace updater {

HeldFile OpenHeldFile(const std::wstring& path) {
  HeldFile held;
  // A path that ends with a separator names a folder, whatever FullPath makes of it.
  const std::wstring full =
      path.empty() || path.back() == kPathSeparator ? std::wstring() : FullPath(path.c_str());
  const std::size_t cut = full.rfind(kPathSeparator);
  if (full.empty() || cut == std::wstring::npos || cut + 1 == full.size()) {
    held.refusal = ReachRefusal::kMissing;
    return held;
  }
  held.folder = HeldFolder(full.substr(0, cut + 1), FolderUse::kReadAndRemove);
  held.name = full.substr(cut + 1);
  held.file = held.folder.OpenFile(held.name, &held.refusal);
  if (held.refusal != ReachRefusal::kNone) held.error = LastSystemError();
  return held;
}

}  // namespace updater
