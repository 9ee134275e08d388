/*
 * Checks PlanLaunch and NeedsWorkingFolder on path forms that only Windows has: drive letters,
 * shares, and paths with a drive or a root but not both. Results are mostly compared as native
 * strings, so a changed separator fails even where the paths would be equal.
 */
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
    bool relative;          // needs the caller's working folder
    const wchar_t* handed;  // null: made absolute by the system, against drive C's folder
  } cases[] = {
      {L"update.zip", true, L"D:\\work\\update.zip"},
      {L"\\App\\update.zip", true, L"D:\\App\\update.zip"},
      {L"D:new\\update.zip", true, L"D:\\work\\new\\update.zip"},
      {L"d:update.zip", true, L"D:\\work\\update.zip"},
      {L"C:new", true, nullptr},
      {L"\\\\server\\share\\update.zip", false, L"\\\\server\\share\\update.zip"},
      {L"E:\\update.zip", false, L"E:\\update.zip"},
  };
  for (const auto& c : cases) {
    UpdateRequest request;
    // Already absolute, so the answer of NeedsWorkingFolder depends on the row's path alone.
    request.updater = L"E:\\App\\updater.exe";
    request.package = c.given;
    request.report = c.given;
    request.elevated = true;
    EXPECT_EQ(NeedsWorkingFolder(request), c.relative) << c.given;
    const ProcessStart start = PlanLaunch(request, L"D:\\work", 1);
    // Host id, two empty paths, package, "0" and the report make six; the test stops here
    // otherwise, because indexes 3 and 5 are read below.
    ASSERT_EQ(start.arguments.size(), 6u);
    const std::filesystem::path package = start.arguments[3];
    if (c.handed != nullptr) {
      EXPECT_EQ(package.native(), c.handed) << c.given;
    } else {
      // Drive C's own working folder depends on the process running the test, so only the root and
      // the last component can be checked.
      EXPECT_TRUE(package.has_root_name() && package.has_root_directory()) << package;
      EXPECT_EQ(package.filename(), L"new");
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
  // The forward slashes survive, because an absolute path is returned without being normalised.
  EXPECT_EQ(start.program, L"C:/App/updater.exe");
  EXPECT_EQ(start.arguments[3], L"\\\\server\\share\\update.zip");
  EXPECT_EQ(start.outputFile, L"D:\\work\\updater.log");
}

}  // namespace
}  // namespace updater
