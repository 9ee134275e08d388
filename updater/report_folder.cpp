#include "updater/report_folder.h"

#include "core/os/files.h"
#include "core/os/process.h"
#include "core/path/path_text.h"
#include "core/release/own_files.h"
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

namespace {

// How every report starts (RunReportAsJson).
constexpr char kReportStart[] = "{\"updater_version\":";

// True when the open file starts as a report does.
bool StartsAsReport(const NativeHandle& file) {
  char start[sizeof kReportStart - 1];
  std::size_t have = 0;
  while (have < sizeof start) {
    std::size_t got = 0;
    if (!ReadFromFile(file, start + have, sizeof start - have, &got) || got == 0) return false;
    have += got;
  }
  return std::string(start, sizeof start) == kReportStart;
}

}  // namespace

bool WriteConfinedReportFile(const std::wstring& path, const std::string& bytes,
                             const std::wstring& updaterFolder) {
  const std::wstring inside = ResolveInside(path, updaterFolder, false);
  if (inside.empty() || IsUpdaterOwnFile(inside, updaterFolder, ExecutablePath()) ||
      IsInstalledReleaseFile(inside, updaterFolder)) {
    return false;
  }
  std::wstring folderPath;
  std::wstring name;
  if (!SplitFullPath(inside, &folderPath, &name)) return false;
  const HeldFolder folder(folderPath, FolderUse::kRenameInto);
  if (!folder.valid()) return false;
  ReachRefusal refusal = ReachRefusal::kFailed;
  {
    const NativeHandle earlier = folder.OpenFile(name, &refusal);
    if (earlier.valid() ? !StartsAsReport(earlier) : refusal != ReachRefusal::kMissing) {
      return false;
    }
  }
  const std::wstring partial = name + L".partial";
  NativeHandle file = folder.CreateNew(partial);
  if (!file.valid()) return false;
  const bool written = WriteToFile(file, bytes.data(), bytes.size());
  file.reset();
  if (written && folder.Replace(partial, name)) return true;
  (void)folder.Remove(partial);  // ours: no report is better than a broken one
  return false;
}

}  // namespace updater
