#include "cli/tool_command_line.h"

#include "core/os/console.h"
#include "core/support/utf8.h"
#include "updater/resources/version.h"

namespace updater {

bool ArgumentReader::Next(std::wstring* argument) {
  while (problem_.empty() && next_ < argc_) {
    *argument = argv_[next_++];
    if (*argument == L"--help" || *argument == L"-h") {
      help_ = true;
    } else if (*argument == L"--version") {
      version_ = true;
    } else {
      return true;
    }
  }
  return false;
}

bool ArgumentReader::IsOption(const std::wstring& argument) {
  return argument.size() > 2 && argument.compare(0, 2, L"--") == 0;
}

bool ArgumentReader::Value(const std::wstring& option, const wchar_t* what, bool* given,
                           std::wstring* value) {
  if (*given) return Refuse(option + L" is given twice");
  if (next_ >= argc_ || argv_[next_][0] == L'\0') {
    return Refuse(option + L" needs " + what + L" after it");
  }
  *value = argv_[next_++];
  *given = true;
  return true;
}

bool ArgumentReader::Refuse(const std::wstring& problem) {
  if (problem_.empty()) problem_ = problem;
  return false;
}

bool ArgumentReader::RefuseArgument(const std::wstring& argument) {
  return Refuse(IsOption(argument) ? L"unknown option \"" + argument + L"\""
                                   : L"one argument too many: \"" + argument + L"\"");
}

bool ArgumentsEndRun(const ArgumentReader& reader, const ToolUsage& usage, int* exitCode) {
  if (!reader.problem().empty()) {
    WriteErrorLine(std::wstring(usage.program) + L": " + reader.problem());
    for (std::size_t i = 0; i < usage.count; ++i) WriteErrorLine(usage.lines[i]);
    *exitCode = kBadArgumentsExitCode;
    return true;
  }
  if (reader.help()) {
    for (std::size_t i = 0; i < usage.count; ++i) WriteConsoleLine(usage.lines[i]);
    *exitCode = 0;
    return true;
  }
  if (reader.version()) {
    WriteConsoleLine(VersionLine(usage.program));
    *exitCode = 0;
    return true;
  }
  return false;
}

std::wstring VersionLine(const wchar_t* program) {
  return std::wstring(program) + L" " + Utf8ToWide(UPDATER_VERSION_TEXT);
}

}  // namespace updater
