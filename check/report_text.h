// The check's findings as lines for people.
#ifndef CHECK_REPORT_TEXT_H_
#define CHECK_REPORT_TEXT_H_

#include <string>
#include <vector>

#include "check/package_check.h"

namespace updater {

// One line per entry (only those not applied as packed, with `problemsOnly`), then the summary.
std::vector<std::wstring> ReportAsText(const PackageReport& report, const PackageSummary& summary,
                                       bool problemsOnly = false);

}  // namespace updater

#endif  // CHECK_REPORT_TEXT_H_
