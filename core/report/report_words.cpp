/*
 * Maps the updater's enum values to the fixed codes and sentences used in reports, and derives a
 * few facts from entry reports. Each enum has one table, and the functions ending in Name or Text
 * look a value up there through WordOf and return one column. The returned pointers refer to
 * string literals, so they stay valid for the whole run and are not to be freed. CountEntries,
 * KeepsOldFile and DosTimeText keep no state and work only from their arguments, apart from the
 * local UTC offset that DosTimeText asks for.
 */
#include "core/report/report_words.h"
#include "core/os/local_time.h"
#include "core/report/word_table.h"

#include <cwchar>

namespace updater {

namespace {

// The first row answers for a value that no row holds.
constexpr Word<PackageProblem> kPackageProblemWords[] = {
    {PackageProblem::kNone, L"", L""},
    {PackageProblem::kMissing, L"package_missing", L"the package does not exist"},
    {PackageProblem::kUnreadable, L"package_unreadable",
     L"the package is not a zip archive that can be read"},
    {PackageProblem::kTargetUnusable, L"target_unusable", L"the target folder cannot be used"},
    {PackageProblem::kNoEntries, L"no_entries", L"the package holds no entries"},
    {PackageProblem::kReleaseRefused, L"release_refused",
     L"the installed release refuses the package"},
    {PackageProblem::kUpdaterFile, L"updater_file",
     L"the package path names a file of the updater's own (its key, its release record, itself, "
     L"a run's lock or temporary file)"},
};

// The first row answers for a value that no row holds.
constexpr Word<ReleaseRefusal> kReleaseRefusalWords[] = {
    {ReleaseRefusal::kNone, L"", L""},
    {ReleaseRefusal::kDowngrade, L"downgrade",
     L"the package's release is older than the installed one"},
    {ReleaseRefusal::kWrongRelease, L"wrong_release",
     L"the package must be applied over another release than the installed one"},
    {ReleaseRefusal::kNoRelease, L"no_release",
     L"the package carries no release record, and the installation has one"},
    {ReleaseRefusal::kUnreadable, L"unreadable_release",
     L"a release record cannot be read (damaged or malformed)"},
    {ReleaseRefusal::kWrongProduct, L"wrong_product",
     L"the package is for another product than the installed one"},
    {ReleaseRefusal::kDeltaBaseMismatch, L"delta_base_mismatch",
     L"an installed file that a patch in the package is made against differs from the one the "
     L"patch needs"},
};

// The first row answers for a value that no row holds.
constexpr Word<SignedOutcome> kSignedOutcomeWords[] = {
    {SignedOutcome::kBadSignature, L"bad_signature",
     L"the signature does not hold: the bytes are not the ones signed"},
    {SignedOutcome::kVerified, L"verified", L"the signature holds"},
    {SignedOutcome::kKeyUnusable, L"key_unusable",
     L"the key file cannot be read or holds no minisign public key"},
    {SignedOutcome::kFileUnreadable, L"file_unreadable", L"the file cannot be read"},
    {SignedOutcome::kFileUnsafePath, L"file_unsafe_path",
     L"the file is reached through a link that another user may change"},
    {SignedOutcome::kFileNotRegular, L"file_not_regular",
     L"the file is no regular file (a pipe, a device or a folder)"},
    {SignedOutcome::kSignatureMissing, L"signature_missing", L"there is no signature file"},
    {SignedOutcome::kSignatureUnusable, L"signature_unusable",
     L"the signature file cannot be read or is malformed"},
    {SignedOutcome::kSignatureUnsafePath, L"signature_unsafe_path",
     L"the signature file is reached through a link that another user may change"},
    {SignedOutcome::kSignatureNotRegular, L"signature_not_regular",
     L"the signature file is no regular file (a pipe, a device or a folder)"},
    {SignedOutcome::kWholeFileForm, L"whole_file_signature",
     L"signed in the legacy whole-file form (sign without -l)"},
    {SignedOutcome::kOtherKey, L"other_key", L"signed by another key"},
    {SignedOutcome::kBadTrustedComment, L"bad_trusted_comment",
     L"the trusted comment or its signature was changed"},
    {SignedOutcome::kCopyFailed, L"copy_failed", L"the updater's copy of it could not be written"},
    {SignedOutcome::kOutsideFolder, L"outside_folder",
     L"the destination lies outside the updater's folder"},
    {SignedOutcome::kNoRoom, L"no_room",
     L"its copy would leave too little free space on the updater's volume"},
    {SignedOutcome::kFileChanged, L"file_changed", L"the file changed size while it was read"},
    {SignedOutcome::kInstalledFile, L"installed_file",
     L"the destination is a file of the installed release, which only a package replaces"},
};

// The first row answers for a value that no row holds.
constexpr Word<EntryOutcome> kEntryOutcomeWords[] = {
    {EntryOutcome::kSkipped, L"skipped", nullptr},
    {EntryOutcome::kFileWritten, L"written", nullptr},
    {EntryOutcome::kFileDamaged, L"damaged", nullptr},
    {EntryOutcome::kDataRefused, L"data_refused", nullptr},
    {EntryOutcome::kFolderInTheWay, L"folder_in_the_way", nullptr},
    {EntryOutcome::kFolderMade, L"folder_made", nullptr},
    {EntryOutcome::kFileInTheWay, L"file_in_the_way", nullptr},
    {EntryOutcome::kFolderNameRefused, L"folder_name_refused", nullptr},
    {EntryOutcome::kFailed, L"failed", nullptr},
};

// The first row answers for a value that no row holds.
constexpr Word<SkipReason> kSkipReasonWords[] = {
    {SkipReason::kNone, L"", nullptr},
    {SkipReason::kUnreadableRecord, L"unreadable_record", nullptr},
    {SkipReason::kNameTooLong, L"name_too_long", nullptr},
    {SkipReason::kPathTooLong, L"path_too_long", nullptr},
    {SkipReason::kUnsafeFolder, L"unsafe_folder", nullptr},
    {SkipReason::kUnsafeName, L"unsafe_name", nullptr},
    {SkipReason::kMethod, L"method", nullptr},
    {SkipReason::kEncrypted, L"encrypted", nullptr},
    {SkipReason::kRefusedName, L"refused_name", nullptr},
    {SkipReason::kUnmarkedFolder, L"unmarked_folder", nullptr},
};

// The first row answers for a value that no row holds.
constexpr Word<FailedStep> kFailedStepWords[] = {
    {FailedStep::kNone, L"", L"apply"},
    {FailedStep::kCreate, L"create", L"create the temporary file for"},
    {FailedStep::kWrite, L"write", L"write the data of"},
    {FailedStep::kReplace, L"replace", L"replace"},
    {FailedStep::kMakeFolder, L"make_folder", L"make the folder"},
};

// Only the code column is read, through TransactionStateName, so the sentences are null. Unlike
// the empty codes of other tables, kNone has the code "none" here, so a test for empty text does
// not detect it.
constexpr Word<TransactionState> kTransactionStateWords[] = {
    {TransactionState::kNone, L"none", nullptr},
    {TransactionState::kApplied, L"applied", nullptr},
    {TransactionState::kNotStarted, L"not_started", nullptr},
    {TransactionState::kPutBack, L"put_back", nullptr},
    {TransactionState::kStuck, L"stuck", nullptr},
};

// The codes "put_back" and "stuck" also occur in the transaction table, so a code alone does not
// tell which of the two states it describes.
constexpr Word<RecoveryState> kRecoveryStateWords[] = {
    {RecoveryState::kNothing, L"nothing", nullptr},
    {RecoveryState::kCompleted, L"completed", nullptr},
    {RecoveryState::kPutBack, L"put_back", nullptr},
    {RecoveryState::kStuck, L"stuck", nullptr},
};

}  // namespace

// Gives empty text for kNone, never null for a row of the table. ProblemAsJson relies on that
// form: an empty code makes it write null for both of its fields.
const wchar_t* ProblemName(PackageProblem value) {
  return WordOf(kPackageProblemWords, value).code;
}

const wchar_t* ProblemText(PackageProblem value) {
  return WordOf(kPackageProblemWords, value).sentence;
}

// Empty for kNone. ReleaseCheckAsJson does not test for that but compares the refusal with kNone
// itself, and then writes null.
const wchar_t* ReleaseRefusalName(ReleaseRefusal value) {
  return WordOf(kReleaseRefusalWords, value).code;
}

const wchar_t* ReleaseRefusalText(ReleaseRefusal value) {
  return WordOf(kReleaseRefusalWords, value).sentence;
}

// A value without a row reads as "bad_signature" because that row comes first. The order matters:
// with kVerified at the top, an unknown value would be reported as a signature that holds.
const wchar_t* SignedOutcomeName(SignedOutcome value) {
  return WordOf(kSignedOutcomeWords, value).code;
}

const wchar_t* SignedOutcomeText(SignedOutcome value) {
  return WordOf(kSignedOutcomeWords, value).sentence;
}

// The outcome table has no sentences, so its column of null pointers must not be handed out as
// text. A value without a row reads as "skipped", which agrees with CountEntries, where unlisted
// outcomes count as skipped too.
const wchar_t* OutcomeName(EntryOutcome value) { return WordOf(kEntryOutcomeWords, value).code; }

// Empty for kNone, which EntryAsJson turns into null; the sentences of this table are null and
// have no function of their own.
const wchar_t* ReasonName(SkipReason value) { return WordOf(kSkipReasonWords, value).code; }

const wchar_t* TransactionStateName(TransactionState value) {
  return WordOf(kTransactionStateWords, value).code;
}

const wchar_t* RecoveryStateName(RecoveryState value) {
  return WordOf(kRecoveryStateWords, value).code;
}

// Empty for kNone, so EntryAsJson writes null for an entry without a failed step.
const wchar_t* FailedStepName(FailedStep value) { return WordOf(kFailedStepWords, value).code; }

// Gives a verb phrase to be followed by a name, such as "write the data of". For kNone it is
// "apply", although FailedStepName is empty for the same value, so this text cannot tell whether a
// step failed.
const wchar_t* FailedStepText(FailedStep value) { return WordOf(kFailedStepWords, value).sentence; }

EntryCounts CountEntries(const std::vector<EntryReport>& entries) {
  EntryCounts counts;
  for (const EntryReport& entry : entries) {
    // Counted before the switch, whatever the outcome, because a file entry, even a failed one,
    // can have added folders. A written file that needed two new folders gives one file and two
    // folders.
    counts.folders += entry.foldersAdded.size();
    switch (entry.outcome) {
      case EntryOutcome::kFileWritten:
        ++counts.files;
        counts.bytes += entry.bytes;
        if (entry.flattened) ++counts.flattened;
        if (!entry.stamped && !entry.inPlace) ++counts.unstamped;  // its time stays as it was
        break;
      case EntryOutcome::kFolderMade:
        // Adds nothing more, since the folders of this entry were already counted from
        // foldersAdded; a folder that added none leaves the counts unchanged.
        break;
      default:
        // Wider than kSkipped: damaged, refused, blocked and failed entries land here too, and so
        // would a newly added outcome until it gets its own case. Their bytes are not added to the
        // total.
        ++counts.skipped;
        break;
    }
  }
  return counts;
}

// True when an entry was to replace a file but was not written. Outcomes such as kSkipped or
// kFileInTheWay give false even if `replaces` is set.
bool KeepsOldFile(const EntryReport& entry) {
  const bool notWritten = entry.outcome == EntryOutcome::kFileDamaged ||
                          entry.outcome == EntryOutcome::kDataRefused ||
                          entry.outcome == EntryOutcome::kFailed;
  return notWritten && entry.replaces;
}

std::wstring DosTimeText(DosDateTime value) {
  LocalMoment moment;
  // Empty text is the one sign of failure, for a date that does not decode as well as for an
  // offset that cannot be had; JsonTime turns it into null.
  if (!DecodeDosDateTime(value, &moment)) return std::wstring();
  int offset = 0;
  // The call is not given the date, so the offset printed does not depend on the moment being
  // formatted.
  if (!LocalUtcOffsetNow(&offset)) return std::wstring();
  // Holds the size of the offset without its sign, which is printed separately. An offset of -210
  // minutes gives '-', 210 / 60 = 3 and 210 % 60 = 30, so "-03:30"; dividing the negative number
  // would put further minus signs into both parts.
  const int east = offset < 0 ? -offset : offset;
  // A date with a four-digit year takes 25 characters, as in 2024-01-02T03:04:05+01:00, and the
  // terminator one more.
  wchar_t text[40];
  // The sign is cast because %lc reads a wint_t from the variable arguments, and wchar_t need not
  // be passed as that type.
  std::swprintf(text, 40, L"%04d-%02d-%02dT%02d:%02d:%02d%lc%02d:%02d", moment.year, moment.month,
                moment.day, moment.hour, moment.minute, moment.second,
                static_cast<wint_t>(offset < 0 ? L'-' : L'+'), east / 60, east % 60);
  return text;
}

}  // namespace updater
