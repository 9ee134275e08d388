// The check's findings as one JSON document, for pipelines.
#ifndef CHECK_REPORT_JSON_H_
#define CHECK_REPORT_JSON_H_

#include <string>
#include <vector>

#include "check/package_check.h"

// The document for `report` (fields described in README.md, "Checking a package"), one line.
std::wstring ReportAsJson(const PackageReport& report, const PackageSummary& summary,
                          const wchar_t* platform);

// The `entries` array alone, for entries walked into `target`.
std::wstring EntriesAsJson(const std::wstring& target, const std::vector<EntryReport>& entries);

// A system error as {"code":N,"message":"..."}, or null for none.
std::wstring ErrorOrNull(const SystemError& error);

#endif  // CHECK_REPORT_JSON_H_
