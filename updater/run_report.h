// What one update run did, step by step, and its report: one JSON document written whole where
// the command line's option or the environment variable UPDATER_REPORT says.
#ifndef UPDATER_RUN_REPORT_H_
#define UPDATER_RUN_REPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/extraction/entry_report.h"
#include "core/extraction/package_walk.h"
#include "core/os/system_error.h"
#include "core/signing/signed_file.h"
#include "core/transaction/release_transaction.h"

namespace updater {

// The environment variable that names the report file.
extern const wchar_t kReportVariable[];

enum class StepState {
  kNotRun,        // the run ended before this step
  kNotRequested,  // the command line asks nothing of this step
  kDone,          // waited, moved, unpacked, deleted, started
  kSkipped,       // the wait only: no process could be opened for the host's id
  kFailed,        // see the step's error (or, for the unpack, its problem)
  kRequested,     // the relaunch only: asked for, its outcome not known yet
  kRefused,       // the file's signature did not hold, or the run would not use it (see refusal)
};

// Why the run as a whole refused to work; kNone when it did not.
enum class RunRefusal {
  kNone,
  kBusy,         // another run holds the updater's folder
  kUpdaterFile,  // the command line names a file of the updater's own (updater_file)
};

// Why a relaunch was not made; kNone when it was tried.
enum class RelaunchRefusal {
  kNone,
  kOutsideFolder,  // a run with rights the caller lacks starts only a program in its folder
  kCallerUnknown,  // the caller's rights cannot be taken: who the caller is is not known
};

struct StepRecord {
  StepState state = StepState::kNotRun;
  SystemError error;
};

struct RunRecord {
  std::wstring started;  // UTC, "YYYY-MM-DDTHH:MM:SSZ"
  std::wstring ended;
  int argumentCount = 0;
  std::uint32_t hostProcessId = 0;
  StepRecord wait;
  SigningKey key;                             // signed mode when present
  std::vector<SignedFileRecord> signedFiles;  // each file checked, in order
  std::wstring newVersionFile;
  std::wstring packagePath;
  StepRecord move;
  std::wstring target;  // the updater's folder, where the package is unpacked
  StepRecord unpack;
  PackageOutcome package;  // for the unpack
  std::vector<EntryReport> entries;
  TransactionAccount transaction;                    // for a package that names its release
  RecoveryState recovery = RecoveryState::kNothing;  // what the run found of an earlier one
  StepRecord deletePackage;
  std::wstring program;
  StepRecord relaunch;
  RelaunchRefusal relaunchRefusal = RelaunchRefusal::kNone;
  RunRefusal refusal = RunRefusal::kNone;
  bool applied = false;
  int exitCode = 1;
};

// The moment now, in UTC, as "YYYY-MM-DDTHH:MM:SSZ".
std::wstring UtcNowText();

// The record as one JSON document (fields described in README.md, "The update report").
std::wstring RunReportAsJson(const RunRecord& record);

// Writes the document to `path` whole or not at all, never through a link someone else planted
// (WriteReportFile). False when it could not be written; nothing else depends on it.
// In a run with rights its caller lacks, `confinedTo` is the updater's folder, and the report is
// written as WriteConfinedReportFile writes it.
bool WriteRunReport(const std::wstring& path, const RunRecord& record,
                    const std::wstring& confinedTo);

}  // namespace updater

#endif  // UPDATER_RUN_REPORT_H_
