// The check's findings as lines for people.
#ifndef CHECK_REPORT_TEXT_H_
#define CHECK_REPORT_TEXT_H_

#include <string>
#include <vector>

#include "check/package_check.h"

// One line per entry, then the summary.
std::vector<std::wstring> ReportAsText(const PackageReport& report, const PackageSummary& summary);

#endif  // CHECK_REPORT_TEXT_H_
