#include <gtest/gtest.h>

#include <filesystem>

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

TEST(LaunchPlanOnWindows, EveryPathReachesTheUpdaterAbsoluteForAnElevatedStartToo) {
  // An elevated updater inherits neither the caller's working folder nor the working folders
  // of its drives.
  const struct {
    const wchar_t* given;
    const wchar_t* handed;  // null: made absolute by the system, against drive C's folder
  } cases[] = {
      {L"update.zip", L"D:\\work\\update.zip"},
      {L"\\App\\update.zip", L"D:\\App\\update.zip"},
      {L"D:new\\update.zip", L"D:\\work\\new\\update.zip"},
      {L"d:update.zip", L"D:\\work\\update.zip"},
      {L"C:new", nullptr},
      {L"\\\\server\\share\\update.zip", L"\\\\server\\share\\update.zip"},
      {L"E:\\update.zip", L"E:\\update.zip"},
  };
  for (const auto& c : cases) {
    UpdateRequest request;
    request.updater = L"E:\\App\\updater.exe";
    request.package = c.given;
    request.report = c.given;
    request.elevated = true;
    EXPECT_TRUE(NeedsWorkingFolder(request) == !std::filesystem::path(c.given).is_absolute());
    const ProcessStart start = PlanLaunch(request, L"D:\\work", 1);
    ASSERT_EQ(start.arguments.size(), 6u);
    const std::filesystem::path package = start.arguments[3];
    EXPECT_TRUE(package.is_absolute()) << c.given;
    if (c.handed != nullptr) {
      EXPECT_EQ(package, std::filesystem::path(c.handed)) << c.given;
    }
    EXPECT_EQ(start.arguments[5], L"--report=" + package.native()) << c.given;
  }
}

TEST(LaunchPlanOnWindows, AnAbsolutePathIsHandedOnAsGiven) {
  UpdateRequest request;
  request.updater = L"C:/App/updater.exe";
  request.package = L"\\\\server\\share\\update.zip";
  request.outputFile = L"updater.log";
  const ProcessStart start = PlanLaunch(request, L"D:\\work", 1);
  EXPECT_EQ(start.program, L"C:/App/updater.exe");
  EXPECT_EQ(start.arguments[3], L"\\\\server\\share\\update.zip");
  EXPECT_EQ(start.outputFile, L"D:\\work\\updater.log");
}

}  // namespace
}  // namespace updater
