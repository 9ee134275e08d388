/*
 * Finds the report's path among the options and settles which of two given paths wins.
 */
#include "updater/report_option.h"

#include <cwchar>

#include "hostkit/updater_arguments.h"

namespace updater {

std::wstring ReportOptionPath(int argc, const wchar_t* const* argv) {
  const std::size_t prefix = std::wcslen(kReportOptionWide);
  for (int i = kFirstOptionPosition; i < argc; ++i) {
    const wchar_t* argument = argv[i];
    // The order matters: only once the prefix has matched is argument[prefix] known to lie within
    // the string, at worst on its terminator.
    if (std::wcsncmp(argument, kReportOptionWide, prefix) == 0 && argument[prefix] != L'\0') {
      return std::wstring(argument + prefix);
    }
  }
  return std::wstring();
}

std::wstring ChosenReportPath(const std::wstring& fromOption, const std::wstring& fromVariable) {
  return fromOption.empty() ? fromVariable : fromOption;
}

}  // namespace updater
