#include <gtest/gtest.h>

#include "launch_plan.h"

namespace updater {
namespace {

TEST(LaunchPlanOnWindows, WorkingFolderAcceptsBothSeparatorsAndKeepsADriveRoot) {
  const struct {
    const wchar_t* updater;
    const wchar_t* folder;
  } cases[] = {
      {L"C:\\Program Files\\App\\updater.exe", L"C:\\Program Files\\App"},
      {L"C:/App/updater.exe", L"C:/App"},
      {L"C:\\updater.exe", L"C:\\"},
      {L"\\\\server\\share\\updater.exe", L"\\\\server\\share"},
  };
  for (const auto& c : cases) {
    UpdateRequest request;
    request.updater = c.updater;
    EXPECT_EQ(PlanLaunch(request, L"D:\\work", 1).folder, c.folder);
  }
}

TEST(LaunchPlanOnWindows, APathWithADriveOrALeadingSeparatorIsHandedOnAsGiven) {
  UpdateRequest request;
  request.updater = L"\\App\\updater.exe";
  request.newVersionFile = L"C:new";
  request.package = L"\\\\server\\share\\update.zip";
  request.outputFile = L"updater.log";
  const ProcessStart start = PlanLaunch(request, L"D:\\work", 1);
  EXPECT_EQ(start.program, L"\\App\\updater.exe");
  EXPECT_EQ(start.arguments[2], L"C:new");
  EXPECT_EQ(start.arguments[3], L"\\\\server\\share\\update.zip");
  EXPECT_EQ(start.outputFile, L"D:\\work\\updater.log");
}

}  // namespace
}  // namespace updater
