#include "updater/unpack_step.h"

#include <cwchar>
#include <utility>

#include "core/extraction/folder_target.h"
#include "core/extraction/package_walk.h"
#include "core/os/console.h"
#include "core/os/files.h"
#include "core/os/process.h"
#include "core/os/system_error.h"

namespace updater {

void RunUnpackStep(int argc, const wchar_t* const* argv, const std::wstring& updaterFolder,
                   VerifiedCopy* moved, bool* verdict, bool keepEntries, RunRecord* record) {
  // A moved file that is not unpacked is released at once, so that it can be opened.
  if (argc < 6 || std::wcscmp(argv[5], L"1") != 0) {
    if (moved != nullptr) moved->Close();
  }
  if (argc < 6) return;
  const std::wstring package(argv[4]);
  WriteConsoleLine(L"Unzip update package " + package);
  if (std::wcscmp(argv[5], L"1") != 0) return;
  record->target = updaterFolder;

  // In signed mode the package is read from the updater's checked copy alone.
  VerifiedCopy ownCopy;
  VerifiedCopy* verified = nullptr;
  if (record->key.present) {
    verified = moved != nullptr && moved->valid() ? moved : &ownCopy;
    if (verified == &ownCopy) {
      SignedFileRecord check;
      ownCopy = VerifiedCopy::Make(package, updaterFolder, record->key, &check);
      record->signedFiles.push_back(check);
    }
    if (!verified->valid()) {
      record->unpack.state = StepState::kRefused;
      *verdict = false;
      return;
    }
  }

  // The installed release decides whether the package may be applied at all.
  const ReleaseState installed = ReadInstalledRelease(updaterFolder);
  FolderTarget target(updaterFolder);
  // Which entry wrote what is remembered only for the report: it costs memory per file.
  TargetLedger ledger;
  record->package = WalkPackage(
      package, &target, keepEntries ? &ledger : nullptr,
      [record, keepEntries](EntryReport&& entry) {
        if (keepEntries) record->entries.push_back(std::move(entry));
      },
      verified != nullptr ? &verified->file() : nullptr, &installed);
  *verdict = record->package.usable();
  // A package the installed release refuses is kept, as a refused signature keeps it: the same
  // command gives the same answer, and the host can see what it was given.
  if (record->package.problem == PackageProblem::kReleaseRefused) {
    record->unpack.state = StepState::kRefused;
    return;
  }
  record->unpack.state = *verdict ? StepState::kDone : StepState::kFailed;
  record->unpack.error = record->package.error;
  PauseMilliseconds(1000);
  // A package left behind does not undo the update. In signed mode the files removed are the
  // ones that were checked, never what has taken their names since.
  bool deleted = false;
  if (verified == nullptr) {
    deleted = RemoveFile(package);
  } else if (verified == moved) {
    deleted = verified->Remove();
  } else {
    deleted = verified->RemoveSource();
  }
  record->deletePackage.state = deleted ? StepState::kDone : StepState::kFailed;
  if (!deleted) record->deletePackage.error = LastSystemError();
}

}  // namespace updater
