// The check's findings as one JSON document, for pipelines.
#ifndef CHECK_REPORT_JSON_H_
#define CHECK_REPORT_JSON_H_

#include <string>

#include "check/package_check.h"

namespace updater {

// The document for `report` (fields described in README.md, "Checking a package"), one line.
std::wstring ReportAsJson(const PackageReport& report, const PackageSummary& summary,
                          const wchar_t* platform);

}  // namespace updater

#endif  // CHECK_REPORT_JSON_H_
