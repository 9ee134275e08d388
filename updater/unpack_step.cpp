#include "updater/unpack_step.h"

#include <cwchar>
#include <utility>

#include "updater/extraction/folder_target.h"
#include "updater/extraction/package_walk.h"
#include "updater/platform.h"

void RunUnpackStep(int argc, const wchar_t* const* argv, const std::wstring& updaterFolder,
                   bool* verdict, bool keepEntries, RunRecord* record) {
  if (argc < 6) return;
  const std::wstring package(argv[4]);
  WriteConsoleLine(L"Unzip update package " + package);
  if (std::wcscmp(argv[5], L"1") != 0) return;
  record->target = updaterFolder;
  FolderTarget target(updaterFolder);
  // Which entry wrote what is remembered only for the report: it costs memory per file.
  TargetLedger ledger;
  record->package = WalkPackage(package, &target, keepEntries ? &ledger : nullptr,
                                [record, keepEntries](EntryReport&& entry) {
                                  if (keepEntries) record->entries.push_back(std::move(entry));
                                });
  *verdict = record->package.usable();
  record->unpack.state = *verdict ? StepState::kDone : StepState::kFailed;
  record->unpack.error = record->package.error;
  PauseMilliseconds(1000);
  // A package left behind does not undo the update.
  record->deletePackage.state = RemoveFile(package) ? StepState::kDone : StepState::kFailed;
  if (record->deletePackage.state == StepState::kFailed) {
    record->deletePackage.error = LastSystemError();
  }
}
