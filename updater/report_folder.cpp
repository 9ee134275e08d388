#include "updater/report_folder.h"

#include "core/os/files.h"
#include "core/path/path_text.h"
#include "core/support/held_folder.h"

namespace updater {

bool WriteReportFile(const std::wstring& path, const std::string& bytes) {
  std::wstring folderPath;
  std::wstring name;
  if (!SplitFullPath(path, &folderPath, &name)) return false;
  const HeldFolder folder(folderPath, FolderUse::kRenameInto);
  if (!folder.valid()) return false;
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
