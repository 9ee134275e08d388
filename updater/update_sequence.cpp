#include "updater/update_sequence.h"

#include <string>

#include "core/extraction/folder_target.h"
#include "core/extraction/partial_file.h"
#include "core/os/console.h"
#include "core/os/files.h"
#include "core/os/process.h"
#include "core/os/system_error.h"
#include "core/path/path_text.h"
#include "core/signing/signed_file.h"
#include "core/support/folders.h"
#include "updater/report_option.h"
#include "updater/run_report.h"
#include "updater/unpack_step.h"

namespace updater {

namespace {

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

// The steps of the run; `keepEntries` keeps every entry's account for the report.
int RunSteps(int argc, const wchar_t* const* argv, bool keepEntries, const std::wstring& reportPath,
             RunRecord* record) {
  WriteConsoleLine(L"Arguments: " + std::to_wstring(argc));
  if (argc < 3) return 1;

  const std::uint32_t hostId = ParseProcessId(argv[1]);
  record->hostProcessId = hostId;
  WriteConsoleLine(L"PID: " + std::to_wstring(hostId));
  // A host that cannot be opened has nothing to wait for.
  record->wait.state = WaitForProcessEnd(hostId) ? StepState::kDone : StepState::kSkipped;
  // What an earlier run that replaced this program moved aside, and the temporary files of a
  // run that was interrupted; usually there is none.
  const std::wstring updaterFolder = ModuleDirectory();
  (void)RemoveFile(SetAsidePath(ExecutablePath()));
  RemovePartialFiles(updaterFolder);
  PauseMilliseconds(500);

  const std::wstring program(argv[2]);
  bool moved = true;
  if (argc >= 5) record->packagePath = argv[4];
  record->move.state = StepState::kNotRequested;
  record->unpack.state = StepState::kNotRequested;
  record->deletePackage.state = StepState::kNotRequested;
  // With a key installed beside the updater, only what that key signed is applied.
  record->key = LoadSigningKey(JoinPath(updaterFolder, kKeyFileName));
  VerifiedCopy movedCopy;
  if (argc >= 5 && argv[3][0] != L'\0') {
    const std::wstring newVersion(argv[3]);
    const std::wstring packagePath(argv[4]);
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

  bool verdict = moved;
  RunUnpackStep(argc, argv, updaterFolder, moved ? &movedCopy : nullptr, &verdict, keepEntries,
                record);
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
      (void)WriteRunReport(reportPath, *record);  // rewritten below with the relaunch's outcome
    }
    // The update stands whatever the shell says.
    const bool started = LaunchProgram(program, updaterFolder);
    record->relaunch.state = started ? StepState::kDone : StepState::kFailed;
    if (!started) record->relaunch.error = LastSystemError();
  }
  return 0;
}

}  // namespace

std::uint32_t ParseProcessId(const wchar_t* text) {
  while (*text == L' ' || (*text >= L'\t' && *text <= L'\r')) ++text;
  bool negative = false;
  if (*text == L'+' || *text == L'-') negative = *text++ == L'-';
  std::uint32_t value = 0;
  // Wraps like the 32-bit arithmetic it stands for: "-1" is 4294967295.
  for (; *text >= L'0' && *text <= L'9'; ++text) {
    value = value * 10u + static_cast<std::uint32_t>(*text - L'0');
  }
  return negative ? 0u - value : value;
}

int RunUpdate(int argc, const wchar_t* const* argv) {
  // The variable is taken out of the environment even when the option names the report, so
  // that the relaunched program does not inherit it. An elevated run got its environment from
  // the user's own settings, which any of the user's programs may change: only the command line
  // names its report.
  const std::wstring fromVariable = TakeEnvironmentVariable(kReportVariable);
  const std::wstring reportPath = ChosenReportPath(
      ReportOptionPath(argc, argv), RunningElevated() ? std::wstring() : fromVariable);
  RunRecord record;
  if (!reportPath.empty()) record.started = UtcNowText();
  record.argumentCount = argc;
  const int exitCode = RunSteps(argc, argv, !reportPath.empty(), reportPath, &record);
  if (!reportPath.empty()) {
    record.exitCode = exitCode;
    record.ended = UtcNowText();
    (void)WriteRunReport(reportPath, record);  // a report that cannot be written changes nothing
  }
  return exitCode;
}

}  // namespace updater
