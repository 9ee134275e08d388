/*
 * Runs ReportOptionPath over a table of command lines, each expecting one path or an empty one.
 */
#include "updater/report_option.h"

#include <gtest/gtest.h>

#include <vector>

namespace updater {

namespace {

TEST(ReportOption, OnlyTheExactOptionAfterTheFifthPositionNamesTheReport) {
  // A row's sixth text lands at argv[6], the first place where an option counts. The third row
  // shows that only one prefix is cut off, so a path may itself begin with the option's text.
  const struct {
    std::vector<const wchar_t*> arguments;  // after the program's own path
    const wchar_t* report;
  } kCases[] = {
      {{L"1", L"app", L"", L"update.zip", L"1", L"--report=/r/report.json"}, L"/r/report.json"},
      {{L"1", L"app", L"", L"update.zip", L"0", L"--report=C:\\r\\a b.json"}, L"C:\\r\\a b.json"},
      {{L"1", L"app", L"", L"update.zip", L"1", L"--report=--report=x"}, L"--report=x"},
      // The unpack flag's position is never an option.
      {{L"1", L"app", L"", L"update.zip", L"--report=/r/report.json"}, L""},
      {{L"1", L"app", L"", L"update.zip", L"1", L"--report="}, L""},
      {{L"1", L"app", L"", L"update.zip", L"1", L"--report"}, L""},
      {{L"1", L"app", L"", L"update.zip", L"1", L" --report=x"}, L""},
      {{L"1", L"app", L"", L"update.zip", L"1", L"--REPORT=x"}, L""},
      {{L"1", L"app", L"", L"update.zip", L"1", L"-report=x"}, L""},
      {{L"1", L"app", L"", L"update.zip", L"1", L"report.json"}, L""},
      // Other text before it is passed over; the first option wins.
      {{L"1", L"app", L"", L"update.zip", L"1", L"extra", L"--report=a", L"--report=b"}, L"a"},
      {{L"1", L"app", L"", L"update.zip", L"1", L"--report=", L"--report=b"}, L"b"},
  };
  for (const auto& c : kCases) {
    // The program's path takes argv[0], which moves each text of the row up by one position.
    std::vector<const wchar_t*> argv{L"updater"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    // The last argument is shown on failure because it is what differs between most rows.
    EXPECT_EQ(ReportOptionPath(static_cast<int>(argv.size()), argv.data()), c.report)
        << "last argument: " << argv.back();
  }
}

}  // namespace

}  // namespace updater
