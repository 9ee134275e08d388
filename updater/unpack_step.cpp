#include "updater/unpack_step.h"

#include <functional>
#include <utility>

#include "core/archive/arriving_archive.h"
#include "core/os/console.h"
#include "core/os/files.h"
#include "core/os/process.h"
#include "core/os/system_error.h"
#include "core/signing/checking_copy.h"
#include "core/transaction/release_transaction.h"

namespace updater {

UnpackResult RunUnpackStep(const RunRequest& request, const std::wstring& updaterFolder,
                           VerifiedCopy moved, bool keepEntries, RunRecord* record) {
  UnpackResult result;
  // A moved file that is not unpacked is released at once, so that it can be opened.
  if (!request.unpack) moved.Close();
  if (!request.hasUnpackFlag) return result;
  const std::wstring& package = request.packagePath;
  WriteConsoleLine(L"Unzip update package " + package);
  if (!request.unpack) return result;
  record->target = updaterFolder;
  result.judged = true;

  // In signed mode the package is read from the updater's checked copy alone: the one the move
  // made, or one made now from the file at the package path, which the walk reads while it is
  // copied and checked. Then nothing takes effect before the signature holds.
  const bool fromMove = moved.valid();
  VerifiedCopy verified;
  CheckingCopy checking;
  SignedFileRecord check;
  if (record->key.present) {
    if (fromMove) {
      verified = std::move(moved);
    } else if (!checking.Start(package, updaterFolder, record->key, &check)) {
      record->signedFiles.push_back(check);
      record->unpack.state = StepState::kRefused;
      return result;
    }
  }
  const bool checkingNow = record->key.present && !fromMove;
  const NativeHandle* opened = checkingNow        ? &checking.file()
                               : verified.valid() ? &verified.file()
                                                  : nullptr;

  // The installed release decides whether the package may be applied at all.
  const ReleaseState installed = ReadInstalledRelease(updaterFolder);
  // Which entry wrote what is remembered only for the report: it costs memory per file.
  TargetLedger ledger;
  {
    const ArrivingArchive arriving(opened, checkingNow ? &checking : nullptr);
    const std::function<bool()> signatureHolds = [&checking]() { return checking.Verdict(); };
    const std::function<bool()> answered = [&checking]() { return checking.Answered(); };
    record->package = ApplyPackage(
        package, updaterFolder, keepEntries ? &ledger : nullptr,
        [record, keepEntries](EntryReport&& entry) {
          if (keepEntries) record->entries.push_back(std::move(entry));
        },
        opened, &installed, &record->transaction,
        checkingNow ? signatureHolds : std::function<bool()>(),
        checkingNow ? answered : std::function<bool()>());
  }
  if (checkingNow) {
    const bool holds = checking.Verdict();
    record->signedFiles.push_back(check);
    if (!holds) {
      // Whatever the walk read of bytes that were not signed is not the package's account.
      record->package = PackageOutcome();
      record->transaction = TransactionAccount();
      record->entries.clear();
      record->unpack.state = StepState::kRefused;
      return result;
    }
    verified = checking.TakeVerified();
  }
  const bool isSigned = record->key.present;
  result.applied = record->package.usable() && !record->transaction.failed();
  // A package the installed release refuses is kept, as a refused signature keeps it: the same
  // command gives the same answer, and the host can see what it was given.
  if (record->package.problem == PackageProblem::kReleaseRefused) {
    record->unpack.state = StepState::kRefused;
    return result;
  }
  record->unpack.state = result.applied ? StepState::kDone : StepState::kFailed;
  record->unpack.error = record->package.error;
  PauseMilliseconds(1000);
  // A release that could not land stays with its package, so that the same command can apply it
  // once what stood in the way is gone.
  if (record->transaction.failed()) {
    record->unpack.error = record->transaction.error;
    verified.Close();
    return result;
  }
  // A package left behind does not undo the update. In signed mode the files removed are the
  // ones that were checked, never what has taken their names since: the moved copy, which now
  // holds the package path, or the download that a copy was made of.
  bool deleted = false;
  if (!isSigned) {
    deleted = RemoveFile(package);
  } else if (fromMove) {
    deleted = verified.Remove();
  } else {
    deleted = verified.RemoveSource();
  }
  record->deletePackage.state = deleted ? StepState::kDone : StepState::kFailed;
  if (!deleted) record->deletePackage.error = LastSystemError();
  return result;
}

}  // namespace updater
