// Windows command lines that the standard splitting rules (CommandLineToArgvW, the C runtime's
// start-up) turn back into exactly the arguments they were made from.
#ifndef HOSTKIT_OS_COMMAND_LINE_H_
#define HOSTKIT_OS_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace updater {

// `argument` as one command-line word: bare when nothing in it needs quoting, else quoted with
// its quotes and the backslashes before them (and before the closing quote) escaped.
std::wstring QuoteArgument(const std::wstring& argument);

// The words after the program name, each quoted, separated by single spaces.
std::wstring JoinArguments(const std::vector<std::wstring>& arguments);

// A whole command line: `program` in plain quotes (the program name is read without escapes),
// then the arguments.
std::wstring BuildCommandLine(const std::wstring& program,
                              const std::vector<std::wstring>& arguments);

}  // namespace updater

#endif  // HOSTKIT_OS_COMMAND_LINE_H_
