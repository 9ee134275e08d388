// windows.h must come first: shellapi.h relies on its definitions.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/command_line.h"
#include "test_support/hostile_arguments.h"

namespace updater {
namespace {

// What Windows itself makes of a command line.
std::vector<std::wstring> SplitLikeWindows(const std::wstring& line) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> result;
  if (words == nullptr) return result;
  for (int i = 0; i < count; ++i) result.emplace_back(words[i]);
  (void)LocalFree(words);  // a failed free leaks only in this test
  return result;
}

TEST(CommandLineOnWindows, CommandLineToArgvWReturnsTheProgramAndEveryHostileArgument) {
  const std::wstring program = L"C:\\Program Files\\App\\updater.exe";
  const std::vector<std::wstring> arguments = HostileArguments();
  std::vector<std::wstring> expected = {program};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(SplitLikeWindows(BuildCommandLine(program, arguments)), expected);
}

}  // namespace
}  // namespace updater
