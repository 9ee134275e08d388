#include "os/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/hostile_arguments.h"

namespace updater {
namespace {

// The C runtime's splitting of the words after the program name (the rules CommandLineToArgvW
// shares for them), written out independently of the quoting under test.
std::vector<std::wstring> SplitLikeTheRuntime(const std::wstring& line) {
  std::vector<std::wstring> words;
  std::size_t i = 0;
  for (;;) {
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    if (i == line.size()) return words;
    std::wstring word;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != L' ' && line[i] != L'\t'))) {
      if (line[i] == L'\\') {
        std::size_t run = 0;
        while (i < line.size() && line[i] == L'\\') ++run, ++i;
        if (i < line.size() && line[i] == L'"') {
          word.append(run / 2, L'\\');
          if (run % 2 == 1) word.push_back(L'"'), ++i;
        } else {
          word.append(run, L'\\');
        }
      } else if (line[i] == L'"') {
        // Inside quotes, a doubled quote stands for one quote and stays quoted.
        if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          word.push_back(L'"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        word.push_back(line[i++]);
      }
    }
    words.push_back(word);
  }
}

TEST(CommandLine, EveryHostileArgumentComesBackUnchangedAndInItsPosition) {
  const std::vector<std::wstring> arguments = HostileArguments();
  EXPECT_EQ(SplitLikeTheRuntime(JoinArguments(arguments)), arguments);
  for (const std::wstring& argument : arguments) {
    // Alone and between neighbours, so that an argument's end cannot swallow the next one.
    const std::vector<std::wstring> framed = {L"before", argument, L"", argument, L"after"};
    EXPECT_EQ(SplitLikeTheRuntime(JoinArguments(framed)), framed) << JoinArguments(framed);
  }
}

TEST(CommandLine, QuotesOnlyWhatNeedsIt) {
  const struct {
    const wchar_t* argument;
    const wchar_t* word;
  } cases[] = {
      {L"", L"\"\""},
      {L"C:\\App\\updater.exe", L"C:\\App\\updater.exe"},
      {L"C:\\App\\", L"C:\\App\\"},
      {L"C:\\Program Files\\App\\", L"\"C:\\Program Files\\App\\\\\""},
      {L"a\"b", L"\"a\\\"b\""},
      {L"a\\\"b", L"\"a\\\\\\\"b\""},
      {L"x y\\\\", L"\"x y\\\\\\\\\""},
      {L"%PATH%^&|<>", L"%PATH%^&|<>"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteArgument(c.argument), c.word) << c.argument;
}

TEST(CommandLine, ProgramNameIsQuotedPlainlyBeforeTheArguments) {
  EXPECT_EQ(BuildCommandLine(L"C:\\Program Files\\App\\updater.exe", {L"12", L"", L"a b"}),
            L"\"C:\\Program Files\\App\\updater.exe\" 12 \"\" \"a b\"");
  EXPECT_EQ(BuildCommandLine(L"updater.exe", {}), L"\"updater.exe\"");
}

}  // namespace
}  // namespace updater
