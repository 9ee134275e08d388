#include "check/target_simulation.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "test_support/temp_folder.h"

namespace {

// A target folder path that need not exist: the simulation never looks at the disk itself.
class TargetSimulationTest : public ::testing::Test {
 protected:
  std::wstring At(const std::wstring& relative) const { return temp_.Child(relative); }

  TempFolder temp_;
  std::map<std::wstring, PathKind> installed_;
  TargetSimulation simulation_{temp_.path(), [this](const std::wstring& path) {
                                 const auto found = installed_.find(path);
                                 return found == installed_.end() ? PathKind::kNothing
                                                                  : found->second;
                               }};
};

TEST_F(TargetSimulationTest, MakesEveryMissingFolderOnTheWayOnce) {
  const FolderOutcome first = simulation_.MakeFolder(At(L"a|b|c"), 1);
  EXPECT_TRUE(first.made);
  EXPECT_EQ(first.added, (std::vector<std::wstring>{At(L"a"), At(L"a|b"), At(L"a|b|c")}));
  const FolderOutcome again = simulation_.MakeFolder(At(L"a|b"), 2);
  EXPECT_TRUE(again.made);
  EXPECT_TRUE(again.added.empty());
  EXPECT_EQ(simulation_.Find(At(L"a|b")).entry, 1u);
  EXPECT_TRUE(simulation_.MakeFolder(temp_.path(), 3).made);
}

TEST_F(TargetSimulationTest, AFileOnTheWayStopsAFolderAfterTheFoldersBeforeIt) {
  simulation_.WriteFile(At(L"a|f"), 1, 5, true, 0);
  const FolderOutcome blocked = simulation_.MakeFolder(At(L"a|f|g"), 2);
  EXPECT_FALSE(blocked.made);
  EXPECT_EQ(blocked.blockedAt, At(L"a|f"));
  EXPECT_EQ(blocked.blocker, 1u);

  installed_[At(L"old")] = PathKind::kOther;
  const FolderOutcome byInstalled = simulation_.MakeFolder(At(L"new|x"), 3);
  EXPECT_TRUE(byInstalled.made);
  const FolderOutcome onInstalled = simulation_.MakeFolder(At(L"old|x"), 4);
  EXPECT_FALSE(onInstalled.made);
  EXPECT_EQ(onInstalled.blocker, kInstalled);
  EXPECT_TRUE(onInstalled.added.empty());
}

TEST_F(TargetSimulationTest, ANameTheFileSystemCannotHoldStopsAFolder) {
  const FolderOutcome refused = simulation_.MakeFolder(At(L"ok|" + std::wstring(256, L'n')), 1);
  EXPECT_FALSE(refused.made);
  EXPECT_TRUE(refused.refusedName);
  EXPECT_EQ(refused.added, std::vector<std::wstring>{At(L"ok")});
}

TEST_F(TargetSimulationTest, RewritingAFileKeepsItsFirstSpellingAndListsEveryWriter) {
  simulation_.WriteFile(At(L"App.dll"), 1, 10, true, 7);
  simulation_.WriteFile(At(L"App.dll"), 3, 4, false, 9);
  const SimulatedNode found = simulation_.Find(At(L"App.dll"));
  EXPECT_EQ(found.kind, PathKind::kOther);
  EXPECT_EQ(found.writers, (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(found.entry, 3u);
  EXPECT_EQ(found.bytes, 4u);
  EXPECT_FALSE(found.stamped);
  EXPECT_EQ(simulation_.nodes().size(), 1u);
}

TEST_F(TargetSimulationTest, NamesAreComparedAsThePlatformComparesThem) {
  simulation_.WriteFile(At(L"Readme.TXT"), 1, 1, true, 0);
  simulation_.MakeFolder(At(L"Docs|Ünï"), 2);
  const bool caseBlind = SamePath(L"A", L"a");
  EXPECT_EQ(simulation_.Find(At(L"readme.txt")).kind,
            caseBlind ? PathKind::kOther : PathKind::kNothing);
  const SimulatedNode folder = simulation_.Find(At(L"docs|üNÏ"));
  EXPECT_EQ(folder.kind, caseBlind ? PathKind::kFolder : PathKind::kNothing);
  if (caseBlind) {
    EXPECT_EQ(folder.path, At(L"Docs|Ünï"));
  }
}

TEST_F(TargetSimulationTest, WhatWasInstalledIsSeenUntilAnEntryWritesOverIt) {
  installed_[At(L"lib")] = PathKind::kFolder;
  installed_[At(L"app.exe")] = PathKind::kOther;
  EXPECT_EQ(simulation_.Find(At(L"lib")).kind, PathKind::kFolder);
  EXPECT_EQ(simulation_.Find(At(L"app.exe")).entry, kInstalled);
  simulation_.WriteFile(At(L"app.exe"), 2, 3, true, 0);
  EXPECT_EQ(simulation_.Find(At(L"app.exe")).entry, 2u);
  EXPECT_EQ(simulation_.Find(temp_.path()).kind, PathKind::kFolder);
}

TEST(RelativePathTest, GivesThePartsBelowTheRootWithSlashes) {
  const std::wstring root = Native(L"|base|app");
  EXPECT_EQ(RelativePath(root, root + Native(L"|a|b.txt")), L"a/b.txt");
  EXPECT_EQ(RelativePath(root + Native(L"|"), root + Native(L"|a")), L"a");
  EXPECT_EQ(RelativePath(root, root), L"");
}

}  // namespace
