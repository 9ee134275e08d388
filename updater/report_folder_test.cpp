/*
 * Tests that WriteReportFile replaces a report whole, and that a refused write changes nothing.
 */
#include "updater/report_folder.h"

#include <gtest/gtest.h>

#include "test_support/temp_folder.h"

namespace updater {

namespace {

TEST(WriteReportFile, ReplacesTheFileWholeOverATemporaryFileLeftBehind) {
  TempFolder folder;
  folder.WriteFile(L"report.json", "the last run's");
  // Takes the temporary name first, so the write succeeds only by removing this file and creating
  // its own.
  folder.WriteFile(L"report.json.partial", "left by a run cut off");
  ASSERT_TRUE(WriteReportFile(folder.Child(L"report.json"), "{\"applied\":true}\n"));
  EXPECT_EQ(folder.ReadFile(L"report.json"), "{\"applied\":true}\n");
  EXPECT_FALSE(folder.Exists(L"report.json.partial"));
}

TEST(WriteReportFile, WritesNothingWhereItsFolderIsMissingOrNoFolder) {
  TempFolder folder;
  folder.WriteFile(L"file", "a file");
  for (const wchar_t* report : {L"missing|report.json", L"file|report.json", L"report.json|"}) {
    EXPECT_FALSE(WriteReportFile(folder.Child(report), "{}")) << report;
  }
  // A refused write must neither alter the file standing where a folder was expected nor make the
  // missing folder.
  EXPECT_EQ(folder.ReadFile(L"file"), "a file");
  EXPECT_FALSE(folder.Exists(L"report.json"));
  EXPECT_FALSE(folder.Exists(L"missing"));
}

}  // namespace

}  // namespace updater
