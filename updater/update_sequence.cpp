#include "updater/update_sequence.h"

#include <string>

#include "core/extraction/folder_target.h"
#include "core/extraction/partial_file.h"
#include "core/os/console.h"
#include "core/os/files.h"
#include "core/os/process.h"
#include "core/os/system_error.h"
#include "core/path/path_text.h"
#include "core/release/own_files.h"
#include "core/signing/signed_file.h"
#include "core/support/folders.h"
#include "core/transaction/release_transaction.h"
#include "updater/report_option.h"
#include "updater/run_report.h"
#include "updater/run_request.h"
#include "updater/unpack_step.h"

namespace updater {

namespace {

// How long a run waits for another run in the same folder to end.
constexpr unsigned kRunLockWaitMilliseconds = 60000;

// The move in signed mode: the updater's own copy of `from`, made while its signature was
// checked, takes the place of `to`, which must lie inside `updaterFolder`; then `from` goes.
// False when the file is refused; a copy that cannot take its place is a failed move.
bool MoveSigned(const std::wstring& from, const std::wstring& to, const std::wstring& updaterFolder,
                VerifiedCopy* copy, RunRecord* record) {
  SignedFileRecord check;
  check.file = from;
  check.signatureFile = from + kSignatureSuffix;
  const std::wstring destination = ResolveInside(to, updaterFolder, false);
  if (destination.empty()) {
    check.outcome = SignedOutcome::kOutsideFolder;
  } else if (IsInstalledReleaseFile(destination, updaterFolder)) {
    // A single signed file carries no release: over a file of the installed one it could be
    // any release's, older ones too, and the record would no longer describe the folder.
    check.outcome = SignedOutcome::kInstalledFile;
  } else {
    *copy = VerifiedCopy::Make(from, updaterFolder, record->key, &check);
  }
  record->signedFiles.push_back(check);
  if (!copy->valid()) {
    record->move.state = StepState::kRefused;
    return false;
  }
  if (!copy->MoveTo(destination)) {
    record->move.state = StepState::kFailed;
    record->move.error = LastSystemError();
    return true;
  }
  record->move.state = StepState::kDone;
  // A move leaves nothing at its source; a download that cannot be removed does no harm.
  (void)copy->RemoveSource();
  return true;
}

// How this run reports, and for whom it runs.
struct RunSetting {
  LesserCaller caller;  // who started it, when they have fewer rights than the run
  std::wstring updaterFolder;
  std::wstring reportPath;  // empty: no report
  std::wstring confinedTo;  // the folder a report must lie in (WriteRunReport); empty: any
};

// Starts the program after a successful update; for a caller with fewer rights only one inside
// the updater's folder, with the caller's rights.
void Relaunch(const std::wstring& program, const RunSetting& setting, RunRecord* record) {
  const std::wstring& folder = setting.updaterFolder;
  if (!setting.caller.lesser) {
    // The update stands whatever the shell says.
    const bool started = LaunchProgram(program, folder);
    record->relaunch.state = started ? StepState::kDone : StepState::kFailed;
    if (!started) record->relaunch.error = LastSystemError();
    return;
  }
  std::wstring inside;
  record->relaunchRefusal = DecideRelaunch(program, folder, setting.caller, &inside);
  if (record->relaunchRefusal != RelaunchRefusal::kNone) {
    record->relaunch.state = StepState::kRefused;
    return;
  }
  const bool started = LaunchProgramAsCaller(inside, folder, setting.caller);
  record->relaunch.state = started ? StepState::kDone : StepState::kFailed;
  if (!started) record->relaunch.error = LastSystemError();
}

}  // namespace

RelaunchRefusal DecideRelaunch(const std::wstring& program, const std::wstring& updaterFolder,
                               const LesserCaller& caller, std::wstring* start) {
  *start = program;
  if (!caller.lesser) return RelaunchRefusal::kNone;
  const std::wstring inside = ResolveInside(program, updaterFolder, false);
  if (inside.empty() || IsUpdaterOwnFile(inside, updaterFolder, ExecutablePath())) {
    return RelaunchRefusal::kOutsideFolder;
  }
  if (!caller.known) return RelaunchRefusal::kCallerUnknown;
  *start = inside;
  return RelaunchRefusal::kNone;
}

namespace {

// True when the command line would have the run move, replace, unpack or remove a file of the
// updater's own.
bool NamesUpdaterFile(const RunRequest& request, const std::wstring& updaterFolder) {
  if (!request.hasPackage || (!request.moveRequested() && !request.unpack)) return false;
  return IsUpdaterOwnFile(request.packagePath, updaterFolder, ExecutablePath()) ||
         (request.moveRequested() &&
          IsUpdaterOwnFile(request.newVersionFile, updaterFolder, ExecutablePath()));
}

// The steps of the run; with a report asked for, every entry's account is kept for it. The lock
// of the run is left in `*runLock`, held until the report is written.
int RunSteps(const RunRequest& request, const RunSetting& setting, NativeHandle* runLock,
             RunRecord* record) {
  // A release an earlier run left half in place is finished or put back before anything else,
  // under the run's lock: a journal that a live run is still carrying out is that run's own.
  // The lock is let go for the wait, so that other runs may work while this one waits.
  {
    NativeHandle startLock;
    if (HoldRunLock(setting.updaterFolder, &startLock)) {
      record->recovery = FinishInterruptedRelease(setting.updaterFolder);
    }
  }
  const bool keepEntries = !setting.reportPath.empty();
  const std::wstring& reportPath = setting.reportPath;
  WriteConsoleLine(L"Arguments: " + std::to_wstring(request.argumentCount));
  if (!request.complete) return 1;

  const std::uint32_t hostId = request.hostProcessId;
  record->hostProcessId = hostId;
  WriteConsoleLine(L"PID: " + std::to_wstring(hostId));
  // A host that cannot be opened has nothing to wait for.
  record->wait.state = WaitForProcessEnd(hostId) ? StepState::kDone : StepState::kSkipped;
  PauseMilliseconds(500);
  const std::wstring& updaterFolder = setting.updaterFolder;
  // One run at a time works in the folder: two would remove each other's temporary files and
  // rename each other's copies into place. Another run ends within seconds; one that holds the
  // folder longer is not waited for.
  bool locked = HoldRunLock(updaterFolder, runLock);
  for (unsigned waited = 0; !locked && waited < kRunLockWaitMilliseconds; waited += 100) {
    PauseMilliseconds(100);
    locked = HoldRunLock(updaterFolder, runLock);
  }
  if (!locked) {
    record->refusal = RunRefusal::kBusy;
    WriteConsoleLine(L"Failed to apply new version");
    return 1;
  }
  // A run that held the folder at this run's start may have been killed on the way.
  if (record->recovery == RecoveryState::kNothing) {
    record->recovery = FinishInterruptedRelease(updaterFolder);
  }
  // What an earlier run that replaced this program moved aside, and the temporary files of a
  // run that was interrupted; usually there is none.
  (void)RemoveFile(SetAsidePath(ExecutablePath()));
  RemovePartialFiles(updaterFolder);

  const std::wstring& program = request.program;
  bool moved = true;
  if (request.hasPackage) record->packagePath = request.packagePath;
  record->move.state = StepState::kNotRequested;
  record->unpack.state = StepState::kNotRequested;
  record->deletePackage.state = StepState::kNotRequested;
  if (NamesUpdaterFile(request, updaterFolder)) {
    record->refusal = RunRefusal::kUpdaterFile;
    (request.moveRequested() ? record->move : record->unpack).state = StepState::kRefused;
    WriteConsoleLine(L"Failed to apply new version");
    return 1;
  }
  // With a key installed beside the updater, only what that key signed is applied.
  record->key = LoadSigningKey(JoinPath(updaterFolder, kKeyFileName));
  VerifiedCopy movedCopy;
  if (request.moveRequested()) {
    const std::wstring& newVersion = request.newVersionFile;
    const std::wstring& packagePath = request.packagePath;
    WriteConsoleLine(L"Copy new version file " + newVersion + L" to " + packagePath);
    record->newVersionFile = newVersion;
    if (record->key.present) {
      if (!MoveSigned(newVersion, packagePath, updaterFolder, &movedCopy, record)) {
        WriteConsoleLine(L"Failed to apply new version");
        return 1;
      }
      moved = record->move.state == StepState::kDone;
    } else {
      moved = MoveFileReplacing(newVersion, packagePath);
      record->move.state = moved ? StepState::kDone : StepState::kFailed;
      if (!moved) record->move.error = LastSystemError();
    }
    PauseMilliseconds(1000);
  }

  // The copy that now holds the package path goes to the unpack step; one whose move failed
  // stays here, away from the package path, until the run ends.
  const UnpackResult unpacked = RunUnpackStep(
      request, updaterFolder, moved ? std::move(movedCopy) : VerifiedCopy(), keepEntries, record);
  const bool verdict = unpacked.judged ? unpacked.applied : moved;
  record->applied = verdict;

  if (!verdict) {
    WriteConsoleLine(L"Failed to apply new version");
    return 1;
  }
  WriteConsoleLine(L"Successful apply new version");
  record->relaunch.state = StepState::kNotRequested;
  if (!program.empty()) {
    WriteConsoleLine(L"Start launch " + program);
    record->program = program;
    record->relaunch.state = StepState::kRequested;
    record->exitCode = 0;
    // The program may read the report as soon as it starts: it finds the relaunch requested.
    if (!reportPath.empty()) {
      record->ended = UtcNowText();
      // Rewritten below with the relaunch's outcome.
      (void)WriteRunReport(reportPath, *record, setting.confinedTo);
    }
    Relaunch(program, setting, record);
  }
  return 0;
}

}  // namespace

int RunUpdate(int argc, const wchar_t* const* argv) {
  const RunRequest request = ReadRunRequest(argc, argv);
  // The variable is taken out of the environment even when the option names the report, so
  // that the relaunched program does not inherit it. An elevated run got its environment from
  // the user's own settings, which any of the user's programs may change, and a run for a
  // caller with fewer rights may have been handed the caller's: only the command line names
  // their report.
  const std::wstring fromVariable = TakeEnvironmentVariable(kReportVariable);
  RunSetting setting;
  setting.caller = FindLesserCaller();
  setting.updaterFolder = ModuleDirectory();
  const bool commandLineOnly = setting.caller.lesser || RunningElevated();
  setting.reportPath =
      ChosenReportPath(request.reportPath, commandLineOnly ? std::wstring() : fromVariable);
  // The caller wrote the report's path: it may name any file that this run may write.
  if (setting.caller.lesser) setting.confinedTo = setting.updaterFolder;
  RunRecord record;
  if (!setting.reportPath.empty()) record.started = UtcNowText();
  record.argumentCount = request.argumentCount;
  NativeHandle runLock;
  const int exitCode = RunSteps(request, setting, &runLock, &record);
  if (!setting.reportPath.empty()) {
    record.exitCode = exitCode;
    record.ended = UtcNowText();
    // A report that cannot be written changes nothing.
    (void)WriteRunReport(setting.reportPath, record, setting.confinedTo);
  }
  return exitCode;
}

}  // namespace updater
