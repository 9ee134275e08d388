#include "core/extraction/extract_package.h"

#include "core/extraction/folder_target.h"
#include "core/extraction/package_walk.h"

namespace updater {

bool ExtractPackage(const wchar_t* packagePath, const wchar_t* targetFolder) {
  if (packagePath == nullptr || targetFolder == nullptr) return false;
  FolderTarget target(targetFolder);
  return WalkPackage(packagePath, &target, nullptr, {}).usable();
}

}  // namespace updater
