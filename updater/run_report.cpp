/*
 * Builds the report as one JSON text, appended field by field in a fixed order, and hands it as
 * UTF-8 to one of two writers. RunReportAsJson only reads the RunRecord, so the step states, the
 * entries and the end time must be set before WriteRunReport is called. An object is often opened
 * in one append and closed in a later one, so the braces depend on the order of the lines. Several
 * fields are null when their step did not run, which tells "not tried" from an empty value.
 */
#include "updater/run_report.h"

#include <ctime>
#include <cwchar>

#include "core/os/process.h"
#include "core/report/entry_json.h"
#include "core/report/json_text.h"
#include "core/report/release_json.h"
#include "core/report/report_words.h"
#include "core/report/signature_json.h"
#include "core/support/utf8.h"
#include "updater/report_folder.h"
#include "updater/resources/version.h"

namespace updater {

// A const array at namespace scope would be private to this source file; the extern declaration in
// the header is what lets others link to it.
const wchar_t kReportVariable[] = L"UPDATER_REPORT";

namespace {

// The words for a step's state; `done` names what kDone means for that step.
const wchar_t* StateName(StepState state, const wchar_t* done) {
  // Only kDone takes its word from the caller: "waited" for the wait, "started" for the relaunch,
  // "done" for the other steps.
  switch (state) {
    case StepState::kNotRun:
      return L"not_run";
    case StepState::kNotRequested:
      return L"not_requested";
    case StepState::kDone:
      return done;
    case StepState::kSkipped:
      return L"skipped";
    case StepState::kFailed:
      return L"failed";
    case StepState::kRequested:
      return L"requested";
    case StepState::kRefused:
      return L"refused";
  }
  return L"not_run";
}

// Returns an object that is still open, without its closing brace, so that the caller can add
// fields of its own. Each caller must close it: delete_package does so at once, unpack only after
// its transaction.
std::wstring Step(const StepRecord& step, const wchar_t* done) {
  return L"{\"outcome\":" + JsonString(StateName(step.state, done)) + L",\"error\":" +
         JsonError(step.error);
}

// What the transaction did; null for a package that names no release.
std::wstring TransactionAsJson(const TransactionAccount& account) {
  if (account.state == TransactionState::kNone) return L"null";
  std::wstring out = L"{\"outcome\":" + JsonString(TransactionStateName(account.state));
  out += L",\"placed\":" + JsonNumber(static_cast<std::uint64_t>(account.placed));
  out += L",\"removed\":" + JsonNumber(static_cast<std::uint64_t>(account.removed));
  out += L",\"folders_made\":" + JsonNumber(static_cast<std::uint64_t>(account.foldersMade));
  out += L",\"folders_removed\":" + JsonNumber(static_cast<std::uint64_t>(account.foldersRemoved));
  out += L",\"staged_bytes\":" + JsonNumber(account.stagedBytes);
  // The failed step and path are null unless the transaction failed, so a reader need not tell an
  // empty path from no failure.
  out += L",\"failed_step\":" + JsonStringOrNull(account.failedStep, account.failed());
  out += L",\"failed_path\":" + JsonStringOrNull(account.failedPath, account.failed());
  return out + L",\"error\":" + JsonError(account.error) + L"}";
}

const wchar_t* RunRefusalName(RunRefusal refusal) {
  switch (refusal) {
    case RunRefusal::kNone:
      break;
    case RunRefusal::kBusy:
      return L"busy";
    case RunRefusal::kUpdaterFile:
      return L"updater_file";
  }
  return L"";
}

const wchar_t* RelaunchRefusalName(RelaunchRefusal refusal) {
  switch (refusal) {
    case RelaunchRefusal::kNone:
      break;
    case RelaunchRefusal::kOutsideFolder:
      return L"outside_folder";
    case RelaunchRefusal::kCallerUnknown:
      return L"caller_unknown";
  }
  return L"";
}

}  // namespace

std::wstring UtcNowText() {
  const std::time_t now = std::time(nullptr);
  // One thread: the shared result of gmtime is not overwritten meanwhile.
  const std::tm* utc = std::gmtime(&now);
  // gmtime gives null for a time it cannot express; the report then carries an empty string as its
  // time.
  if (utc == nullptr) return std::wstring();
  wchar_t text[32];
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 1 are written as 2024-02.
  std::swprintf(text, 32, L"%04d-%02d-%02dT%02d:%02d:%02dZ", utc->tm_year + 1900, utc->tm_mon + 1,
                utc->tm_mday, utc->tm_hour, utc->tm_min, utc->tm_sec);
  return text;
}

std::wstring RunReportAsJson(const RunRecord& record) {
  // A failed or refused unpack counts as run here, so the report still names the package and the
  // folder it was meant for.
  const bool unpackRan =
      record.unpack.state != StepState::kNotRun && record.unpack.state != StepState::kNotRequested;
  // This field must stay first and keep its spelling: WriteConfinedReportFile replaces an existing
  // file only if it starts with these very characters.
  std::wstring out = L"{\"updater_version\":" + JsonString(Utf8ToWide(UPDATER_VERSION_TEXT));
  out += L",\"platform\":" + JsonString(kPlatformName);
  out += L",\"started\":" + JsonString(record.started);
  out += L",\"ended\":" + JsonString(record.ended);
  out += L",\"arguments\":" + JsonNumber(static_cast<std::uint64_t>(record.argumentCount));
  out += L",\"applied\":" + JsonBool(record.applied);
  out += L",\"exit_code\":" + JsonNumber(static_cast<std::uint64_t>(record.exitCode));
  // Said only where the run refused: a report of any other run reads as it always has.
  if (record.refusal != RunRefusal::kNone) {
    out += L",\"refusal\":" + JsonString(RunRefusalName(record.refusal));
  }
  out += L",\"signature\":" + SignatureAsJson(record.key, record.signedFiles);
  out += L",\"recovery\":" + JsonString(RecoveryStateName(record.recovery));
  out += L",\"steps\":{\"wait\":" + Step(record.wait, L"waited");
  // Null only when the run ended before the wait, so that the 0 a record starts with is not read
  // as an id. A skipped or failed wait still shows its id.
  out += L",\"host_process_id\":" +
         (record.wait.state == StepState::kNotRun ? std::wstring(L"null")
                                                  : JsonNumber(record.hostProcessId)) +
         L"}";
  const bool moveRan =
      record.move.state != StepState::kNotRun && record.move.state != StepState::kNotRequested;
  out += L",\"move\":" + Step(record.move, L"done");
  out += L",\"from\":" + JsonStringOrNull(record.newVersionFile, moveRan);
  out += L",\"to\":" + JsonStringOrNull(record.packagePath, moveRan) + L"}";
  out += L",\"unpack\":" + Step(record.unpack, L"done");
  out += L",\"package\":" + JsonStringOrNull(record.packagePath, unpackRan);
  out += L",\"into\":" + JsonStringOrNull(record.target, unpackRan);
  // The package's problem is told only for an unpack that ran; otherwise ProblemAsJson gets empty
  // words.
  const bool unusable = unpackRan && !record.package.usable();
  out += ProblemAsJson(unusable ? ProblemName(record.package.problem) : L"",
                       unusable ? ProblemText(record.package.problem) : L"");
  out += L",\"declared_entries\":" + JsonNumber(record.package.declaredEntries);
  out += L",\"walked_entries\":" + JsonNumber(record.package.walkedEntries);
  out += L",\"release\":" +
         (unpackRan ? ReleaseCheckAsJson(record.package.release) : std::wstring(L"null"));
  // The first brace closes the transaction inside TransactionAsJson, the one added here closes the
  // unpack.
  out += L",\"transaction\":" + TransactionAsJson(record.transaction) + L"}";
  out += L",\"delete_package\":" + Step(record.deletePackage, L"done") + L"}";
  out += L",\"relaunch\":" + Step(record.relaunch, L"started");
  out += L",\"program\":" + JsonStringOrNull(record.program, !record.program.empty());
  // This refusal lies inside the relaunch object; the field of the same name at the top level
  // tells why the whole run refused.
  if (record.relaunchRefusal != RelaunchRefusal::kNone) {
    out += L",\"refusal\":" + JsonString(RelaunchRefusalName(record.relaunchRefusal));
  }
  // Closes the relaunch and then the steps.
  out += L"}}";
  out += L",\"entries\":[";
  for (std::size_t i = 0; i < record.entries.size(); ++i) {
    if (i > 0) out += L",";
    out += EntryAsJson(record.target, record.entries[i]);
  }
  // The check's summary, of what happened: entries the walk read and those it never reached.
  const std::uint64_t walked = record.entries.size();
  const std::uint64_t declared = record.package.declaredEntries;
  out += L"],\"summary\":{\"entries\":" + JsonNumber(walked);
  out += L",\"declared_entries\":" + JsonNumber(declared);
  // With 10 entries declared and 7 walked, 3 are unread. The comparison comes before the
  // subtraction because both are unsigned: 7 declared and 10 walked would wrap to a huge number
  // instead of giving 0.
  out +=
      L",\"unread_entries\":" +
      JsonNumber(unpackRan && record.package.usable() && declared > walked ? declared - walked : 0);
  out += EntryCountsAsJson(CountEntries(record.entries));
  return out + L"}}";
}

bool WriteRunReport(const std::wstring& path, const RunRecord& record,
                    const std::wstring& confinedTo) {
  // The whole document exists in memory before a file is touched.
  const std::string bytes = WideToUtf8(RunReportAsJson(record).c_str()) + "\n";
  // An empty `confinedTo` means an ordinary run, and the path is taken as given.
  if (!confinedTo.empty()) return WriteConfinedReportFile(path, bytes, confinedTo);
  return WriteReportFile(path, bytes);
}

}  // namespace updater
