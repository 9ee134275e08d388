/*
 * Turns one entry's report into JSON text by joining fragments in a fixed field order. EntryAsJson
 * takes its codes from the report words and passes names, paths and messages through JsonString,
 * so that they cannot break the document's syntax. Fields that do not apply are written as null,
 * except "patched" and "in_place", which appear only when true. EntryCountsAsJson and
 * ProblemAsJson return pieces that begin with a comma, so the caller must already have an object
 * open with a field in it.
 */
#include "core/report/entry_json.h"

#include "core/extraction/file_mode.h"
#include "core/os/system_error.h"
#include "core/path/path_text.h"
#include "core/report/json_text.h"
#include "core/report/report_words.h"

namespace updater {

std::wstring JsonPathBelow(const std::wstring& target, const std::wstring& path) {
  if (path.empty()) return L"null";
  return JsonString(RelativePath(target, path));
}

std::wstring JsonTime(bool used, DosDateTime dosDate) {
  // DosTimeText gives empty text for an invalid date and also when the local offset cannot be had,
  // so either ends as null.
  const std::wstring text = used ? DosTimeText(dosDate) : std::wstring();
  return text.empty() ? std::wstring(L"null") : JsonString(text);
}

std::wstring JsonError(const SystemError& error) {
  if (error.code == 0) return L"null";
  return L"{\"code\":" + JsonNumber(error.code) + L",\"message\":" + JsonString(error.message) +
         L"}";
}

std::wstring EntryAsJson(const std::wstring& target, const EntryReport& entry) {
  const bool file = entry.outcome == EntryOutcome::kFileWritten;
  std::wstring out = L"{\"index\":" + JsonNumber(entry.index);
  out += L",\"name\":" + JsonString(entry.name);
  out += L",\"outcome\":" + JsonString(OutcomeName(entry.outcome));
  // The empty code of kNone becomes null in the document. The code itself must not be a null
  // pointer, since a std::wstring cannot be built from one.
  const std::wstring reason = ReasonName(entry.reason);
  out += L",\"reason\":" + (reason.empty() ? std::wstring(L"null") : JsonString(reason));
  out += L",\"method\":" + JsonNumber(entry.method);
  out += L",\"path\":" + JsonPathBelow(target, entry.path);
  out += L",\"size\":" + JsonNumber(entry.size);
  out += L",\"bytes\":" + JsonNumber(entry.bytes);
  out += L",\"stamped\":" + JsonBool(entry.stamped);
  out += L",\"time\":" + JsonTime(true, entry.dosDate);
  out += L",\"mode\":" + (file && entry.mode.present ? JsonString(ModeText(entry.mode.bits))
                                                     : std::wstring(L"null"));
  out += L",\"flattened\":" + JsonBool(entry.flattened);
  // Only a patch says so: other documents read as they always have.
  if (entry.patched) out += L",\"patched\":true";
  if (entry.inPlace) out += L",\"in_place\":true";
  // Gives null when no old file is involved, "installed" for the marker value kInstalled, and
  // otherwise the plain number in `replaced`.
  const std::wstring origin = !entry.replaces                ? std::wstring(L"null")
                              : entry.replaced == kInstalled ? std::wstring(L"\"installed\"")
                                                             : JsonNumber(entry.replaced);
  // At most one of "replaces" and "keeps" gets the origin: this one needs kFileWritten, while
  // KeepsOldFile accepts only damaged, refused or failed entries.
  out += L",\"replaces\":" + (file ? origin : std::wstring(L"null"));
  out += L",\"keeps\":" + (KeepsOldFile(entry) ? origin : std::wstring(L"null"));
  out += L",\"folders\":[";
  for (std::size_t i = 0; i < entry.foldersAdded.size(); ++i) {
    if (i > 0) out += L",";
    out += JsonPathBelow(target, entry.foldersAdded[i]);
  }
  out += L"],\"blocked_at\":" + JsonPathBelow(target, entry.blockedAt);
  const bool blocked = entry.outcome == EntryOutcome::kFolderInTheWay ||
                       entry.outcome == EntryOutcome::kFileInTheWay;
  // The blocker counts only for the two outcomes tested above; for others null is written whatever
  // the field holds.
  out +=
      L",\"blocked_by\":" + (blocked ? (entry.blocker == kInstalled ? std::wstring(L"\"installed\"")
                                                                    : JsonNumber(entry.blocker))
                                     : std::wstring(L"null"));
  out += L",\"replaces_updater\":" + JsonBool(file && entry.replacesRunningProgram);
  const std::wstring step = FailedStepName(entry.failedStep);
  out += L",\"step\":" + (step.empty() ? std::wstring(L"null") : JsonString(step));
  out += L",\"error\":" + JsonError(entry.error);
  return out + L"}";
}

std::wstring EntryCountsAsJson(const EntryCounts& counts) {
  return L",\"files\":" + JsonNumber(counts.files) + L",\"folders\":" + JsonNumber(counts.folders) +
         L",\"bytes\":" + JsonNumber(counts.bytes) + L",\"skipped\":" + JsonNumber(counts.skipped) +
         L",\"flattened\":" + JsonNumber(counts.flattened) + L",\"unstamped\":" +
         JsonNumber(counts.unstamped);
}

std::wstring ProblemAsJson(const std::wstring& code, const std::wstring& message) {
  // Both values hang on the code: a message that comes without a code is written as null.
  return L",\"problem\":" + JsonStringOrNull(code, !code.empty()) + L",\"message\":" +
         JsonStringOrNull(message, !code.empty());
}

}  // namespace updater
