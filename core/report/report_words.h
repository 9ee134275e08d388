// The words the check's text and JSON forms and the updater's report share: names of outcomes
// and reasons, times.
#ifndef CORE_REPORT_REPORT_WORDS_H_
#define CORE_REPORT_REPORT_WORDS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/extraction/entry_report.h"
#include "core/extraction/package_walk.h"
#include "core/release/release_decision.h"
#include "core/signing/signed_file.h"
#include "core/transaction/release_transaction.h"

namespace updater {

// The JSON name of an outcome ("written", "damaged", ...).
const wchar_t* OutcomeName(EntryOutcome outcome);

// The JSON name of a skip reason ("name_too_long", ...); empty for kNone.
const wchar_t* ReasonName(SkipReason reason);

// The code of why a package cannot be used ("package_missing", ...); empty for kNone.
const wchar_t* ProblemName(PackageProblem problem);

// What the entries of one walk came to, counted alike by the check and the update report.
struct EntryCounts {
  std::size_t files = 0;      // entries written whole
  std::size_t folders = 0;    // folders that did not exist before
  std::size_t skipped = 0;    // entries neither written whole nor made
  std::size_t flattened = 0;  // files written whose entry sat in a folder
  std::size_t unstamped = 0;  // whole files left without the entry's date
  std::uint64_t bytes = 0;    // what the files written hold
};
EntryCounts CountEntries(const std::vector<EntryReport>& entries);

// Why a package cannot be used, for people ("the package does not exist").
const wchar_t* ProblemText(PackageProblem problem);

// The JSON name of a release refusal ("downgrade", ...); empty for kNone.
const wchar_t* ReleaseRefusalName(ReleaseRefusal refusal);

// The same for people.
const wchar_t* ReleaseRefusalText(ReleaseRefusal refusal);

// The JSON name of the step the system refused ("replace", ...); empty for kNone.
const wchar_t* FailedStepName(FailedStep step);

// What the system refused to do at that step, as the check's text says it ("write the data of").
const wchar_t* FailedStepText(FailedStep step);

// The JSON name of a signed file's outcome ("verified", "other_key", ...).
// The codes of a release's transaction and of what a run found of an earlier one.
const wchar_t* TransactionStateName(TransactionState state);
const wchar_t* RecoveryStateName(RecoveryState state);

const wchar_t* SignedOutcomeName(SignedOutcome outcome);

// The same for people ("signed by another key").
const wchar_t* SignedOutcomeText(SignedOutcome outcome);

// True for a file entry whose file was not written (damaged, data refused, failed) where a
// file of its name was there already: that file stays as it was.
bool KeepsOldFile(const EntryReport& entry);

// The entry's date and time as the moment the updater stamps: local time with the UTC offset in
// force now, "YYYY-MM-DDTHH:MM:SS+HH:MM"; empty when it is invalid.
std::wstring DosTimeText(DosDateTime value);

}  // namespace updater

#endif  // CORE_REPORT_REPORT_WORDS_H_
