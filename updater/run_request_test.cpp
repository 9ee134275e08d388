/*
 * Tests how the command line becomes a RunRequest: first the number parser alone, then whole
 * argument lists that grow by one position at a time, so that each row shows what a further
 * argument changes.
 */
#include "updater/run_request.h"

#include <gtest/gtest.h>

#include <vector>

namespace updater {

namespace {

TEST(ParseProcessId, ReadsTheLeadingNumberAsUnsigned32Bits) {
  // "-1" and "-2" are subtracted from 0 in 32 bits, giving 4294967295 and 4294967294. "- 5" is 0
  // because the space after the sign ends the number before any digit.
  struct {
    const wchar_t* text;
    std::uint32_t id;
  } const kCases[] = {
      {L"1234", 1234u},     {L"12abc", 12u},
      {L"  \t42", 42u},     {L"+7", 7u},
      {L"-1", 4294967295u}, {L"-2", 4294967294u},
      {L"abc", 0u},         {L"", 0u},
      {L"- 5", 0u},         {L"4294967295", 4294967295u},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ParseProcessId(c.text), c.id) << "text: \"" << c.text << "\"";
  }
}

TEST(RunRequest, EachPositionMeansOneThingAndOnlyGivenPositionsCount) {
  const struct {
    std::vector<const wchar_t*> arguments;  // after the program's own path
    bool complete;
    bool moveRequested;
    bool hasUnpackFlag;
    bool unpack;
    const wchar_t* package;
    const wchar_t* report;
  } kCases[] = {
      {{}, false, false, false, false, L"", L""},
      {{L"7"}, false, false, false, false, L"", L""},
      {{L"7", L"app"}, true, false, false, false, L"", L""},
      // Without the package position the new version file is never moved.
      {{L"7", L"app", L"new.zip"}, true, false, false, false, L"", L""},
      {{L"7", L"app", L"new.zip", L"u.zip"}, true, true, false, false, L"u.zip", L""},
      {{L"7", L"app", L"", L"u.zip"}, true, false, false, false, L"u.zip", L""},
      {{L"7", L"app", L"", L"u.zip", L"1"}, true, false, true, true, L"u.zip", L""},
      {{L"7", L"app", L"", L"u.zip", L"0"}, true, false, true, false, L"u.zip", L""},
      {{L"7", L"app", L"", L"u.zip", L"1 "}, true, false, true, false, L"u.zip", L""},
      {{L"7", L"app", L"", L"u.zip", L"0", L"--report=r.json"},
       true,
       false,
       true,
       false,
       L"u.zip",
       L"r.json"},
  };
  for (const auto& c : kCases) {
    std::vector<const wchar_t*> argv{L"updater"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const RunRequest request = ReadRunRequest(static_cast<int>(argv.size()), argv.data());
    // Labels a failure by the number of arguments. Rows of equal length, such as the three that
    // differ only in the unpack flag, share a label.
    const std::size_t given = c.arguments.size();
    // The program's own path is counted, so the row without arguments expects 1.
    EXPECT_EQ(request.argumentCount, static_cast<int>(argv.size())) << given;
    EXPECT_EQ(request.complete, c.complete) << given;
    EXPECT_EQ(request.moveRequested(), c.moveRequested) << given;
    EXPECT_EQ(request.hasUnpackFlag, c.hasUnpackFlag) << given;
    EXPECT_EQ(request.unpack, c.unpack) << given;
    EXPECT_EQ(request.packagePath, c.package) << given;
    EXPECT_EQ(request.reportPath, c.report) << given;
  }
  // The table has no column for the host id or the program, so both are checked here. The "-1"
  // also shows that the id goes through ParseProcessId.
  const wchar_t* const argv[] = {L"updater", L"-1", L"app"};
  EXPECT_EQ(ReadRunRequest(3, argv).hostProcessId, 4294967295u);
  EXPECT_EQ(ReadRunRequest(3, argv).program, L"app");
}

}  // namespace

}  // namespace updater
