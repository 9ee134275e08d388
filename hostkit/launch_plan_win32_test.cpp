#include <gtest/gtest.h>

#include "hostkit/launch_plan.h"

namespace updater {
namespace {

TEST(LaunchPlanOnWindows, WorkingFolderAcceptsBothSeparatorsAndKeepsADriveRoot) {
  EXPECT_EQ(FolderOf(L"C:\\Program Files\\App\\updater.exe"), L"C:\\Program Files\\App");
  EXPECT_EQ(FolderOf(L"C:/App/updater.exe"), L"C:/App");
  EXPECT_EQ(FolderOf(L"C:\\updater.exe"), L"C:\\");
  EXPECT_EQ(FolderOf(L"\\\\server\\share\\updater.exe"), L"\\\\server\\share");
}

}  // namespace
}  // namespace updater
