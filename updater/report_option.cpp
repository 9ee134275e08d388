#include "updater/report_option.h"

#include <cwchar>

namespace updater {

const wchar_t kReportOption[] = L"--report=";

std::wstring ReportOptionPath(int argc, const wchar_t* const* argv) {
  const std::size_t prefix = std::wcslen(kReportOption);
  for (int i = 6; i < argc; ++i) {
    const wchar_t* argument = argv[i];
    if (std::wcsncmp(argument, kReportOption, prefix) == 0 && argument[prefix] != L'\0') {
      return std::wstring(argument + prefix);
    }
  }
  return std::wstring();
}

std::wstring ChosenReportPath(const std::wstring& fromOption, const std::wstring& fromVariable) {
  return fromOption.empty() ? fromVariable : fromOption;
}

}  // namespace updater
