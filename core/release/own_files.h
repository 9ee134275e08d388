// The files of the updater's folder that are the updater's, not the release's: what no command
// line may name as a file to move, replace, unpack or remove.
#ifndef CORE_RELEASE_OWN_FILES_H_
#define CORE_RELEASE_OWN_FILES_H_

#include <string>

namespace updater {

// True when `path` (made full against the working folder) names the updater program
// `updaterProgram` (a full path), its set-aside copy, or, directly in `updaterFolder`, the
// signing key, the release record, the lock of a run, a temporary file of a run, or the journal,
// folder or files of a release's transaction.
bool IsUpdaterOwnFile(const std::wstring& path, const std::wstring& updaterFolder,
                      const std::wstring& updaterProgram);

// True when `path` names a file that exists and that the installed release record in
// `updaterFolder` lists: a file of the installed release.
bool IsInstalledReleaseFile(const std::wstring& path, const std::wstring& updaterFolder);

}  // namespace updater

#endif  // CORE_RELEASE_OWN_FILES_H_
