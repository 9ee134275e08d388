#include "updater/report_folder.h"

#include "core/support/held_folder.h"

namespace updater {

bool WriteReportFile(const std::wstring& path, const std::string& bytes) {
  // A path that ends with a separator names a folder, whatever FullPath makes of it.
  if (path.empty() || path.back() == kPathSeparator) return false;
  const std::wstring full = FullPath(path.c_str());
  const std::size_t cut = full.rfind(kPathSeparator);
  if (full.empty() || cut == std::wstring::npos || cut + 1 == full.size()) return false;
  const HeldFolder folder(full.substr(0, cut + 1), FolderUse::kRenameInto);
  if (!folder.valid()) return false;
  const std::wstring name = full.substr(cut + 1);
  const std::wstring partial = name + L".partial";
  NativeHandle file = folder.CreateNew(partial);
  // Left by a run cut off while writing, or planted: the name goes, whatever it points at
  // stays as it is, and the file is made anew.
  if (!file.valid() && folder.Remove(partial)) file = folder.CreateNew(partial);
  if (!file.valid()) return false;
  const bool written = WriteToFile(file, bytes.data(), bytes.size());
  file.reset();
  if (written && folder.Replace(partial, name)) return true;
  (void)folder.Remove(partial);  // no report is better than a broken one
  return false;
}

}  // namespace updater
