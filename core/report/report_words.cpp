#include "core/report/report_words.h"
#include "core/os/local_time.h"

#include <cwchar>

namespace updater {

const wchar_t* OutcomeName(EntryOutcome outcome) {
  switch (outcome) {
    case EntryOutcome::kFileWritten:
      return L"written";
    case EntryOutcome::kFileDamaged:
      return L"damaged";
    case EntryOutcome::kDataRefused:
      return L"data_refused";
    case EntryOutcome::kFolderInTheWay:
      return L"folder_in_the_way";
    case EntryOutcome::kFolderMade:
      return L"folder_made";
    case EntryOutcome::kFileInTheWay:
      return L"file_in_the_way";
    case EntryOutcome::kFolderNameRefused:
      return L"folder_name_refused";
    case EntryOutcome::kFailed:
      return L"failed";
    case EntryOutcome::kSkipped:
      break;
  }
  return L"skipped";
}

const wchar_t* ReasonName(SkipReason reason) {
  switch (reason) {
    case SkipReason::kNone:
      break;
    case SkipReason::kUnreadableRecord:
      return L"unreadable_record";
    case SkipReason::kNameTooLong:
      return L"name_too_long";
    case SkipReason::kPathTooLong:
      return L"path_too_long";
    case SkipReason::kUnsafeFolder:
      return L"unsafe_folder";
    case SkipReason::kUnsafeName:
      return L"unsafe_name";
    case SkipReason::kMethod:
      return L"method";
    case SkipReason::kEncrypted:
      return L"encrypted";
    case SkipReason::kRefusedName:
      return L"refused_name";
    case SkipReason::kUnmarkedFolder:
      return L"unmarked_folder";
  }
  return L"";
}

const wchar_t* ProblemName(PackageProblem problem) {
  switch (problem) {
    case PackageProblem::kNone:
      break;
    case PackageProblem::kMissing:
      return L"package_missing";
    case PackageProblem::kUnreadable:
      return L"package_unreadable";
    case PackageProblem::kTargetUnusable:
      return L"target_unusable";
    case PackageProblem::kNoEntries:
      return L"no_entries";
    case PackageProblem::kReleaseRefused:
      return L"release_refused";
  }
  return L"";
}

EntryCounts CountEntries(const std::vector<EntryReport>& entries) {
  EntryCounts counts;
  for (const EntryReport& entry : entries) {
    counts.folders += entry.foldersAdded.size();
    switch (entry.outcome) {
      case EntryOutcome::kFileWritten:
        ++counts.files;
        counts.bytes += entry.bytes;
        if (entry.flattened) ++counts.flattened;
        if (!entry.stamped) ++counts.unstamped;
        break;
      case EntryOutcome::kFolderMade:
        break;
      default:
        ++counts.skipped;
        break;
    }
  }
  return counts;
}

const wchar_t* ProblemText(PackageProblem problem) {
  switch (problem) {
    case PackageProblem::kNone:
      break;
    case PackageProblem::kMissing:
      return L"the package does not exist";
    case PackageProblem::kUnreadable:
      return L"the package is not a zip archive that can be read";
    case PackageProblem::kTargetUnusable:
      return L"the target folder cannot be used";
    case PackageProblem::kNoEntries:
      return L"the package holds no entries";
    case PackageProblem::kReleaseRefused:
      return L"the installed release refuses the package";
  }
  return L"";
}

const wchar_t* FailedStepName(FailedStep step) {
  switch (step) {
    case FailedStep::kNone:
      break;
    case FailedStep::kCreate:
      return L"create";
    case FailedStep::kWrite:
      return L"write";
    case FailedStep::kReplace:
      return L"replace";
    case FailedStep::kMakeFolder:
      return L"make_folder";
  }
  return L"";
}

bool KeepsOldFile(const EntryReport& entry) {
  const bool notWritten = entry.outcome == EntryOutcome::kFileDamaged ||
                          entry.outcome == EntryOutcome::kDataRefused ||
                          entry.outcome == EntryOutcome::kFailed;
  return notWritten && entry.replaces;
}

std::wstring DosTimeText(DosDateTime value) {
  LocalMoment moment;
  if (!DecodeDosDateTime(value, &moment)) return std::wstring();
  int offset = 0;
  if (!LocalUtcOffsetNow(&offset)) return std::wstring();
  const int east = offset < 0 ? -offset : offset;
  wchar_t text[40];
  std::swprintf(text, 40, L"%04d-%02d-%02dT%02d:%02d:%02d%lc%02d:%02d", moment.year, moment.month,
                moment.day, moment.hour, moment.minute, moment.second,
                static_cast<wint_t>(offset < 0 ? L'-' : L'+'), east / 60, east % 60);
  return text;
}

const wchar_t* SignedOutcomeName(SignedOutcome outcome) {
  switch (outcome) {
    case SignedOutcome::kVerified:
      return L"verified";
    case SignedOutcome::kKeyUnusable:
      return L"key_unusable";
    case SignedOutcome::kFileUnreadable:
      return L"file_unreadable";
    case SignedOutcome::kFileUnsafePath:
      return L"file_unsafe_path";
    case SignedOutcome::kFileNotRegular:
      return L"file_not_regular";
    case SignedOutcome::kSignatureMissing:
      return L"signature_missing";
    case SignedOutcome::kSignatureUnusable:
      return L"signature_unusable";
    case SignedOutcome::kSignatureUnsafePath:
      return L"signature_unsafe_path";
    case SignedOutcome::kSignatureNotRegular:
      return L"signature_not_regular";
    case SignedOutcome::kWholeFileForm:
      return L"whole_file_signature";
    case SignedOutcome::kOtherKey:
      return L"other_key";
    case SignedOutcome::kBadSignature:
      return L"bad_signature";
    case SignedOutcome::kBadTrustedComment:
      return L"bad_trusted_comment";
    case SignedOutcome::kCopyFailed:
      return L"copy_failed";
    case SignedOutcome::kOutsideFolder:
      return L"outside_folder";
    case SignedOutcome::kNoRoom:
      return L"no_room";
    case SignedOutcome::kFileChanged:
      return L"file_changed";
  }
  return L"bad_signature";
}

const wchar_t* SignedOutcomeText(SignedOutcome outcome) {
  switch (outcome) {
    case SignedOutcome::kVerified:
      return L"the signature holds";
    case SignedOutcome::kKeyUnusable:
      return L"the key file cannot be read or holds no minisign public key";
    case SignedOutcome::kFileUnreadable:
      return L"the file cannot be read";
    case SignedOutcome::kFileUnsafePath:
      return L"the file is reached through a link that another user may change";
    case SignedOutcome::kFileNotRegular:
      return L"the file is no regular file (a pipe, a device or a folder)";
    case SignedOutcome::kSignatureMissing:
      return L"there is no signature file";
    case SignedOutcome::kSignatureUnusable:
      return L"the signature file cannot be read or is malformed";
    case SignedOutcome::kSignatureUnsafePath:
      return L"the signature file is reached through a link that another user may change";
    case SignedOutcome::kSignatureNotRegular:
      return L"the signature file is no regular file (a pipe, a device or a folder)";
    case SignedOutcome::kWholeFileForm:
      return L"signed in the legacy whole-file form (sign without -l)";
    case SignedOutcome::kOtherKey:
      return L"signed by another key";
    case SignedOutcome::kBadSignature:
      return L"the signature does not hold: the bytes are not the ones signed";
    case SignedOutcome::kBadTrustedComment:
      return L"the trusted comment or its signature was changed";
    case SignedOutcome::kCopyFailed:
      return L"the updater's copy of it could not be written";
    case SignedOutcome::kOutsideFolder:
      return L"the destination lies outside the updater's folder";
    case SignedOutcome::kNoRoom:
      return L"its copy would leave too little free space on the updater's volume";
    case SignedOutcome::kFileChanged:
      return L"the file changed size while it was read";
  }
  return L"the signature does not hold";
}

const wchar_t* ReleaseRefusalName(ReleaseRefusal refusal) {
  switch (refusal) {
    case ReleaseRefusal::kNone:
      break;
    case ReleaseRefusal::kDowngrade:
      return L"downgrade";
    case ReleaseRefusal::kWrongRelease:
      return L"wrong_release";
    case ReleaseRefusal::kNoRelease:
      return L"no_release";
    case ReleaseRefusal::kUnreadable:
      return L"unreadable_release";
  }
  return L"";
}

const wchar_t* ReleaseRefusalText(ReleaseRefusal refusal) {
  switch (refusal) {
    case ReleaseRefusal::kNone:
      break;
    case ReleaseRefusal::kDowngrade:
      return L"the package's release is older than the installed one";
    case ReleaseRefusal::kWrongRelease:
      return L"the package must be applied over another release than the installed one";
    case ReleaseRefusal::kNoRelease:
      return L"the package carries no release record, and the installation has one";
    case ReleaseRefusal::kUnreadable:
      return L"a release record cannot be read (damaged or malformed)";
  }
  return L"";
}

}  // namespace updater
