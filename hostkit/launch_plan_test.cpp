#include "hostkit/launch_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace updater {
namespace {

TEST(LaunchPlan, KeepsEveryPositionAndAddsTheUnpackFlagOnlyWhenAsked) {
  UpdateRequest request;
  request.updater = L"/opt/app/updater";
  request.hostProcessId = 4242;
  request.package = L"/opt/app/update.zip";
  EXPECT_EQ(PlanLaunch(request).arguments,
            (std::vector<std::wstring>{L"4242", L"", L"", L"/opt/app/update.zip"}));
  request.unpack = true;
  request.program = L"/opt/app/app";
  EXPECT_EQ(
      PlanLaunch(request).arguments,
      (std::vector<std::wstring>{L"4242", L"/opt/app/app", L"", L"/opt/app/update.zip", L"1"}));
}

TEST(LaunchPlan, HostIdIsTheCallerUnlessSet) {
  EXPECT_EQ(UpdateRequest().hostProcessId, CallingProcessId());
}

TEST(LaunchPlan, WorkingFolderIsTheUpdatersOwn) {
  UpdateRequest request;
  request.updater = L"/opt/my app/updater";
  EXPECT_EQ(PlanLaunch(request).folder, L"/opt/my app");
  EXPECT_EQ(FolderOf(L"/updater"), L"/");
  EXPECT_EQ(FolderOf(L"updater"), L"");
}

}  // namespace
}  // namespace updater
