// One entry's account as a JSON object, in the words the package check's document and the
// updater's report share, so that a prediction and an outcome compare field by field.
#ifndef CORE_REPORT_ENTRY_JSON_H_
#define CORE_REPORT_ENTRY_JSON_H_

#include <string>

#include "core/extraction/entry_report.h"
#include "core/os/system_error.h"
#include "core/report/report_words.h"

namespace updater {

// `path` relative to `target`, '/' between parts, as a JSON string; null when empty.
std::wstring JsonPathBelow(const std::wstring& target, const std::wstring& path);

// The entry's date as a JSON string (DosTimeText: local time with its UTC offset); null when not
// `used` or invalid.
std::wstring JsonTime(bool used, DosDateTime dosDate);

// A system error as {"code":N,"message":"..."}; null for none.
std::wstring JsonError(const SystemError& error);

// The entry walked into `target` as one JSON object (fields described in docs/json.md).
std::wstring EntryAsJson(const std::wstring& target, const EntryReport& entry);

// The counts every document's `summary` shares: "files", "folders", "bytes", "skipped",
// "flattened", "unstamped", each preceded by a comma.
std::wstring EntryCountsAsJson(const EntryCounts& counts);

// A problem as its code and its sentence: ,"problem":CODE,"message":TEXT (both null for none).
std::wstring ProblemAsJson(const std::wstring& code, const std::wstring& message);

}  // namespace updater

#endif  // CORE_REPORT_ENTRY_JSON_H_
