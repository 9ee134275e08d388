/*
 * Tells whether a path names one of the updater's own files or a file of the installed release.
 * Both questions go through NameIn, which yields a name only for a path directly in the given
 * folder, so a file of the same name deeper down does not match. The first is settled by the
 * program's path and a fixed set of names, without reading the record; the second streams the
 * installed record, and only for a file found on the disk.
 */
#include "core/release/own_files.h"

#include "core/extraction/folder_target.h"
#include "core/extraction/partial_file.h"
#include "core/os/files.h"
#include "core/os/paths.h"
#include "core/os/process.h"
#include "core/path/path_text.h"
#include "core/release/release_record.h"
#include "core/signing/signed_file.h"
#include "core/support/folders.h"
#include "core/support/utf8.h"
#include "core/transaction/release_transaction.h"
#include "core/transaction/staging_target.h"

namespace updater {

namespace {

// The name of `path` when it lies directly in `folder`; empty otherwise.
std::wstring NameIn(const std::wstring& path, const std::wstring& folder) {
  if (path.empty()) return std::wstring();
  const std::wstring full = FullPath(path.c_str());
  const std::wstring inside = FullPath(folder.c_str());
  if (full.empty() || inside.empty()) return std::wstring();
  const std::wstring parent = DirectoryOfPath(full);
  if (parent.empty() ||
      !SamePath(WithoutTrailingSeparator(parent), WithoutTrailingSeparator(inside))) {
    return std::wstring();
  }
  return full.substr(parent.size() + 1);
}

}  // namespace

bool IsUpdaterOwnFile(const std::wstring& path, const std::wstring& updaterFolder,
                      const std::wstring& updaterProgram) {
  if (path.empty()) return false;
  const std::wstring full = FullPath(path.c_str());
  const std::wstring& self = updaterProgram;
  // The program is matched by its full path, not by folder, so it is recognised even when it does
  // not lie in `updaterFolder`.
  if (!full.empty() && !self.empty() &&
      (SamePath(full, self) || SamePath(full, SetAsidePath(self)))) {
    return true;
  }
  // What a release's transaction keeps in its folder: the only copies of files put aside.
  if (!NameIn(path, JoinPath(updaterFolder, kTransactionFolderName)).empty()) return true;
  const std::wstring name = NameIn(path, updaterFolder);
  if (name.empty()) return false;
  for (const std::wstring& own :
       {std::wstring(kKeyFileName), std::wstring(kReleaseFileName), std::wstring(kRunLockName),
        std::wstring(kJournalFileName), std::wstring(kTransactionFolderName)}) {
    // Both sides are joined to the same folder so that SamePath compares two whole paths, not bare
    // names.
    if (SamePath(JoinPath(updaterFolder, name), JoinPath(updaterFolder, own))) return true;
  }
  return IsPartialFileName(name);
}

bool IsInstalledReleaseFile(const std::wstring& path, const std::wstring& updaterFolder) {
  const std::wstring name = NameIn(path, updaterFolder);
  if (name.empty() || QueryPathKind(JoinPath(updaterFolder, name).c_str()) != PathKind::kOther) {
    return false;
  }
  const std::wstring target = JoinPath(updaterFolder, name);
  bool listed = false;
  // The answer is carried out in `listed`, not in the result of the read: returning false at a
  // match makes the parser fail, so a file that was found also ends as a failed read.
  ReleaseRecordParser parser([&](const ReleaseFileLine& line) {
    if (SamePath(JoinPath(updaterFolder, Utf8ToWide(line.name.c_str())), target)) listed = true;
    return !listed;  // the first mention settles it
  });
  (void)ReadReleaseFile(JoinPath(updaterFolder, kReleaseFileName), &parser);  // stopped early
  return listed;
}

}  // namespace updater
