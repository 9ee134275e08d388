/*
 * Tries the report's folder against real symbolic links, each test in a temporary folder of its
 * own. Reports are written through the links, then the tests look at where the bytes arrived or
 * that nothing changed.
 */
#include "updater/report/report_folder.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "test_support/temp_folder.h"
#include "updater/platform.h"

namespace {

// The target is stored as given and need not exist, which lets the tests make loops and dangling
// links.
bool Link(const std::wstring& target, const std::wstring& link) {
  return symlink(EncodeUtf8(target.data(), target.size()).c_str(),
                 EncodeUtf8(link.data(), link.size()).c_str()) == 0;
}

TEST(ReportFolderOnLinux, LinksOfTheRunningUserAreFollowedToTheirTargets) {
  TempFolder folder;
  ASSERT_TRUE(CreateSingleFolder(folder.Child(L"real").c_str()));
  ASSERT_TRUE(Link(folder.Child(L"real"), folder.Child(L"absolute")));
  ASSERT_TRUE(Link(L"real", folder.Child(L"relative")));
  // Passes through several links: `relative` leads into `real`, ".." climbs back out of it, and
  // `absolute` leads into `real` again.
  ASSERT_TRUE(Link(L"./relative/../absolute", folder.Child(L"chained")));
  for (const std::wstring via : {L"absolute", L"relative", L"chained"}) {
    EXPECT_TRUE(WriteReportFile(folder.Child(via) + L"/" + via + L".json", "{}")) << via;
    EXPECT_EQ(folder.ReadFile(L"real|" + via + L".json"), "{}");
  }
}

TEST(ReportFolderOnLinux, LinksThatNeverEndOrLeadNowhereAreRefused) {
  TempFolder folder;
  ASSERT_TRUE(Link(L"loop-b", folder.Child(L"loop-a")));
  ASSERT_TRUE(Link(L"loop-a", folder.Child(L"loop-b")));
  ASSERT_TRUE(Link(L"missing", folder.Child(L"dangling")));
  folder.WriteFile(L"file", "a file");
  ASSERT_TRUE(Link(L"file", folder.Child(L"to-a-file")));
  for (const wchar_t* via : {L"loop-a", L"dangling", L"to-a-file"}) {
    EXPECT_FALSE(ReportFolder(folder.Child(via)).valid()) << via;
    EXPECT_FALSE(WriteReportFile(folder.Child(via) + L"/report.json", "{}")) << via;
  }
  // A refused write must neither alter the file a link points at nor create the missing target.
  EXPECT_EQ(folder.ReadFile(L"file"), "a file");
  EXPECT_FALSE(folder.Exists(L"missing"));
}

}  // namespace
