/*
 * Turns the enums of a report into fixed words and a DOS date and time into text. Each name
 * function is a switch without a default, and the return after it serves the value that breaks
 * out: "skipped" for an outcome, an empty string where there is no reason, problem or failed step
 * to tell. The names are string literals, so a caller never frees them and may keep the pointer.
 */
#include "updater/report/report_words.h"

#include <cwchar>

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
      // Leaves the switch so that a value outside the enumerators gets this word too, and the
      // function never ends without a string.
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

// Both halves are needed. A damaged entry with `replaces` false had no earlier file to keep, and a
// written entry gives false even when `replaces` is true.
bool KeepsOldFile(const EntryReport& entry) {
  const bool notWritten = entry.outcome == EntryOutcome::kFileDamaged ||
                          entry.outcome == EntryOutcome::kDataRefused ||
                          entry.outcome == EntryOutcome::kFailed;
  return notWritten && entry.replaces;
}

std::wstring DosTimeText(DosDateTime value) {
  LocalMoment moment;
  // A value that does not decode gives empty text, not an impossible date.
  if (!DecodeDosDateTime(value, &moment)) return std::wstring();
  wchar_t text[32];
  // A result such as 2024-02-29T13:05:08 takes 19 characters and a terminator, within the 32. No Z
  // follows, since the moment is a local one.
  std::swprintf(text, 32, L"%04d-%02d-%02dT%02d:%02d:%02d", moment.year, moment.month, moment.day,
                moment.hour, moment.minute, moment.second);
  return text;
}
