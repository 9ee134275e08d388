#include "os/command_line.h"

namespace updater {

std::wstring QuoteArgument(const std::wstring& argument) {
  // Spaces and tabs separate words; quotes toggle quoting. Newline and vertical tab split
  // nothing, but some shells treat them as separators, so they are quoted too.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;  // backslashes not followed by a quote are read literally
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t unit : argument) {
    if (unit == L'\\') {
      ++backslashes;
      continue;
    }
    if (unit == L'"') {
      // Backslashes before a quote are read in pairs; one more escapes the quote itself.
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted.push_back(unit);
  }
  // The closing quote follows them: doubled, they stay backslashes and leave it closing.
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

std::wstring JoinArguments(const std::vector<std::wstring>& arguments) {
  std::wstring line;
  for (const std::wstring& argument : arguments) {
    if (!line.empty()) line.push_back(L' ');
    line += QuoteArgument(argument);
  }
  return line;
}

std::wstring BuildCommandLine(const std::wstring& program,
                              const std::vector<std::wstring>& arguments) {
  std::wstring line = L"\"" + program + L"\"";
  if (!arguments.empty()) line += L" " + JoinArguments(arguments);
  return line;
}

}  // namespace updater
