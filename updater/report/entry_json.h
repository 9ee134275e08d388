// One entry's account as a JSON object, in the words the package check's document and the
// updater's report share, so that a prediction and an outcome compare field by field.
#ifndef UPDATER_REPORT_ENTRY_JSON_H_
#define UPDATER_REPORT_ENTRY_JSON_H_

#include <string>

#include "updater/extraction/entry_report.h"
#include "updater/platform.h"

// `path` relative to `target`, '/' between parts, as a JSON string; null when empty.
std::wstring JsonPathBelow(const std::wstring& target, const std::wstring& path);

// The entry's date as a JSON string (local "YYYY-MM-DDTHH:MM:SS"); null when not `used` or
// invalid.
std::wstring JsonTime(bool used, DosDateTime dosDate);

// A system error as {"code":N,"message":"..."}; null for none.
std::wstring JsonError(const SystemError& error);

// The entry walked into `target` as one JSON object (fields described in README.md).
std::wstring EntryAsJson(const std::wstring& target, const EntryReport& entry);

#endif  // UPDATER_REPORT_ENTRY_JSON_H_
