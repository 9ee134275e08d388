// The command line's way of naming the report: "--report=PATH" among the options, which follow
// the unpack flag's position (hostkit/updater_arguments.h).
#ifndef UPDATER_REPORT_OPTION_H_
#define UPDATER_REPORT_OPTION_H_

#include <string>

namespace updater {

// The path of the first option (argv[6] on) that is exactly "--report=" followed by a non-empty
// path; empty when there is none. Any other text there means nothing.
std::wstring ReportOptionPath(int argc, const wchar_t* const* argv);

// The report asked for: the option's path, being written on the command line for this run,
// over the environment variable's; empty for none.
std::wstring ChosenReportPath(const std::wstring& fromOption, const std::wstring& fromVariable);

}  // namespace updater

#endif  // UPDATER_REPORT_OPTION_H_
