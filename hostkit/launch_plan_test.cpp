/*
 * Checks how PlanLaunch lays out an update request as a process start, and when NeedsWorkingFolder
 * asks for the caller's folder. Each test fills an UpdateRequest, passes the working folder and
 * caller id as plain values, and compares fields of the returned ProcessStart. Nothing is
 * launched, so the paths in the requests need not exist.
 */
#include "launch_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace updater {
namespace {

using Texts = std::vector<std::filesystem::path>;

// Turning the native strings back into paths makes comparisons go component by component and lets
// the expected lists be narrow literals on any platform.
Texts ArgumentsOf(const ProcessStart& start) {
  return Texts(start.arguments.begin(), start.arguments.end());
}

TEST(LaunchPlan, KeepsEveryPositionAndAddsTheUnpackFlagOnlyWhenAsked) {
  UpdateRequest request;
  request.updater = "/opt/app/updater";
  request.hostProcessId = 4242;
  request.package = "/opt/app/update.zip";
  // The explicit 4242 wins over the caller id 7, and the two unset paths stay as empty strings,
  // which keeps the package at index 3.
  EXPECT_EQ(ArgumentsOf(PlanLaunch(request, "/home", 7)),
            (Texts{"4242", "", "", "/opt/app/update.zip"}));
  request.unpack = true;
  request.program = "/opt/app/app";
  EXPECT_EQ(ArgumentsOf(PlanLaunch(request, "/home", 7)),
            (Texts{"4242", "/opt/app/app", "", "/opt/app/update.zip", "1"}));
}

TEST(LaunchPlan, TheReportIsNamedOnTheCommandLineAfterTheUnpackFlagInEveryStart) {
  // Rows that differ only in elevation expect the same arguments. The last row has neither
  // unpacking nor a report, so its list ends at the package.
  const struct {
    bool unpack;
    bool elevated;
    const char* report;
    Texts arguments;
  } cases[] = {
      {true,
       false,
       "/var/app/report.json",
       {"9", "/opt/app/app", "", "/opt/app/update.zip", "1", "--report=/var/app/report.json"}},
      {true,
       true,
       "/var/app/report.json",
       {"9", "/opt/app/app", "", "/opt/app/update.zip", "1", "--report=/var/app/report.json"}},
      // The unpack position is filled with a flag that does not unpack.
      {false,
       false,
       "/var/app/report.json",
       {"9", "/opt/app/app", "", "/opt/app/update.zip", "0", "--report=/var/app/report.json"}},
      {false,
       true,
       "/var/app/report.json",
       {"9", "/opt/app/app", "", "/opt/app/update.zip", "0", "--report=/var/app/report.json"}},
      {false,
       true,
       "reports/r.json",
       {"9", "/opt/app/app", "", "/opt/app/update.zip", "0", "--report=/home/me/reports/r.json"}},
      {false, true, "", {"9", "/opt/app/app", "", "/opt/app/update.zip"}},
  };
  for (const auto& c : cases) {
    UpdateRequest request;
    request.updater = "/opt/app/updater";
    request.hostProcessId = 9;
    request.program = "/opt/app/app";
    request.package = "/opt/app/update.zip";
    request.unpack = c.unpack;
    request.elevated = c.elevated;
    request.report = c.report;
    const ProcessStart start = PlanLaunch(request, "/home/me", 1);
    EXPECT_EQ(ArgumentsOf(start), c.arguments) << c.report << " " << c.unpack << c.elevated;
    EXPECT_EQ(start.elevated, c.elevated);
  }
}

TEST(LaunchPlan, HostIdIsTheCallerUnlessSet) {
  UpdateRequest request;
  request.updater = "/opt/app/updater";
  EXPECT_EQ(ArgumentsOf(PlanLaunch(request, "/home", 77)).front(), "77");
  // Zero counts as set: value_or falls back to the caller's 77 only when the optional is empty.
  request.hostProcessId = 0;
  EXPECT_EQ(ArgumentsOf(PlanLaunch(request, "/home", 77)).front(), "0");
}

TEST(LaunchPlan, WorkingFolderIsTheUpdatersOwnAndARootKeepsItsSeparator) {
  const struct {
    const char* updater;
    const char* folder;
  } cases[] = {{"/opt/my app/updater", "/opt/my app"}, {"/updater", "/"}};
  for (const auto& c : cases) {
    UpdateRequest request;
    request.updater = c.updater;
    // The parent of "/updater" is "/", not empty text.
    EXPECT_EQ(std::filesystem::path(PlanLaunch(request, "/home", 1).folder), c.folder) << c.updater;
  }
}

TEST(LaunchPlan, EveryPathWithoutARootIsReadAgainstTheCallersWorkingFolder) {
  // A real absolute path on the system running the test, with its drive on Windows, so that paths
  // built from it count as absolute there too.
  const std::filesystem::path here = std::filesystem::current_path();
  UpdateRequest request;
  request.updater = "app/updater";
  request.program = "app/app";
  request.newVersionFile = "download/new";
  request.package = here / "update.zip";
  request.outputFile = "updater.log";
  request.report = "report.json";
  EXPECT_TRUE(NeedsWorkingFolder(request));
  // The extra "me" sets joined paths apart from the package, which is already absolute and must
  // not move below it.
  const ProcessStart start = PlanLaunch(request, here / "me", 1);
  // Compared as paths: the separators the caller wrote stay as they are.
  EXPECT_EQ(std::filesystem::path(start.program), here / "me" / "app" / "updater");
  EXPECT_EQ(std::filesystem::path(start.folder), here / "me" / "app");
  const std::filesystem::path report = here / "me" / "report.json";
  // No host id is set, so the caller's 1 comes first; unpacking is off, and the report alone
  // brings in the "0".
  EXPECT_EQ(ArgumentsOf(start),
            (Texts{"1", here / "me" / "app" / "app", here / "me" / "download" / "new",
                   here / "update.zip", "0", "--report=" + report.string()}));
  EXPECT_EQ(std::filesystem::path(start.outputFile), here / "me" / "updater.log");

  UpdateRequest rooted;
  rooted.updater = here / "updater";
  rooted.package = here / "update.zip";
  // The four unset paths are skipped, since an empty field does not count as relative.
  EXPECT_FALSE(NeedsWorkingFolder(rooted));
}

TEST(LaunchPlan, ConsoleElevationAndOutputAreHandedOn) {
  UpdateRequest request;
  request.updater = "/opt/app/updater";
  EXPECT_FALSE(PlanLaunch(request, "/", 1).visibleConsole);
  EXPECT_FALSE(PlanLaunch(request, "/", 1).elevated);
  request.console = UpdaterConsole::kVisible;
  request.elevated = true;
  const ProcessStart start = PlanLaunch(request, "/", 1);
  EXPECT_TRUE(start.visibleConsole);
  EXPECT_TRUE(start.elevated);
  // PlanLaunch does not assign this field, so the check pins its default in ProcessStart.
  EXPECT_FALSE(start.searchPath);
}

}  // namespace
}  // namespace updater
