/*
 * Runs small packages against a simulated installed folder and checks what the report says about
 * each entry and about the folder afterwards. Entries count from 1 in the report, but its vectors
 * count from 0, so entries[1] is entry 2. A '|' in an expected path stands where a separator
 * belongs. Where platforms differ, a test asks SamePath or NameAllowed first and adapts its
 * expectation.
 */
#include "core/extraction/target_simulation.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check/package_check.h"
#include "core/os/paths.h"
#include "core/path/path_text.h"
#include "test_support/simulated_install.h"

namespace updater {

namespace {

// A target folder path that need not exist: the simulation never looks at the disk itself.
class TargetSimulationTest : public ::testing::Test {
 protected:
  std::wstring At(const std::wstring& relative) const { return install_.At(relative); }
  PackageReport Check(const std::vector<ZipEntry>& entries) { return install_.Check(entries); }

  // GoogleTest builds a new fixture for each test, so what one test installs does not reach the
  // next.
  SimulatedInstall install_;
};

TEST_F(TargetSimulationTest, MakesEveryMissingFolderOnTheWayOnce) {
  const PackageReport report =
      Check({{"a/b/c/", "", kFolder}, {"a/b/", "", kFolder}, {"./", "", kFolder}});
  ASSERT_EQ(report.entries.size(), 3u);
  EXPECT_EQ(report.entries[0].outcome, EntryOutcome::kFolderMade);
  EXPECT_EQ(report.entries[0].foldersAdded,
            (std::vector<std::wstring>{At(L"a"), At(L"a|b"), At(L"a|b|c")}));
  EXPECT_EQ(report.entries[1].outcome, EntryOutcome::kFolderMade);
  EXPECT_TRUE(report.entries[1].foldersAdded.empty());
  EXPECT_EQ(report.entries[2].outcome, EntryOutcome::kFolderMade);
  // Only a, a/b and a/b/c are listed: the target itself adds nothing, and asking for a/b again
  // leaves it credited to entry 1.
  EXPECT_EQ(report.result.size(), 3u);
  EXPECT_EQ(report.result[1].entry, 1u);
}

TEST_F(TargetSimulationTest, AFileOnTheWayStopsAFolderAfterTheFoldersBeforeIt) {
  install_.Install(L"old", PathKind::kOther);
  const PackageReport report = Check({{"f", "five!"},
                                      {"f/g/", "", kFolder},
                                      {"new/x/", "", kFolder},
                                      {"new/old/", "", kFolder},
                                      {"old/x/", "", kFolder}});
  ASSERT_EQ(report.entries.size(), 5u);
  EXPECT_EQ(report.entries[1].outcome, EntryOutcome::kFileInTheWay);
  EXPECT_EQ(report.entries[1].blockedAt, At(L"f"));
  // The blocker is the entry number of "f", not its index.
  EXPECT_EQ(report.entries[1].blocker, 1u);
  EXPECT_EQ(report.entries[2].outcome, EntryOutcome::kFolderMade);
  // "new/old" is made although a file "old" is installed, because full paths are compared and not
  // last names.
  EXPECT_EQ(report.entries[3].outcome, EntryOutcome::kFolderMade);
  EXPECT_EQ(report.entries[4].outcome, EntryOutcome::kFileInTheWay);
  EXPECT_EQ(report.entries[4].blocker, kInstalled);
  EXPECT_TRUE(report.entries[4].foldersAdded.empty());
}

TEST_F(TargetSimulationTest, ANameTheFileSystemCannotHoldStopsAFolder) {
  // Linux refuses only length; Windows refuses characters too, and its path limit comes first.
  const std::string refused = NameAllowed(L"a<b") ? std::string(256, 'n') : "a<b";
  const PackageReport report = Check({{"o/" + refused + "/", "", kFolder}});
  ASSERT_EQ(report.entries.size(), 1u);
  EXPECT_EQ(report.entries[0].outcome, EntryOutcome::kFolderNameRefused);
  // The folder above the refused name is made first and stays in the list.
  EXPECT_EQ(report.entries[0].foldersAdded, std::vector<std::wstring>{At(L"o")});
}

TEST_F(TargetSimulationTest, RewritingAFileKeepsItsFirstSpellingAndListsEveryWriter) {
  const bool caseBlind = SamePath(L"A", L"a");
  const PackageReport report = Check({{"App.dll", "0123456789"},
                                      {"other.txt", "o"},
                                      {caseBlind ? "APP.DLL" : "App.dll", "abcd", 0, 0}});
  ASSERT_EQ(report.result.size(), 2u);
  const LedgerNode& found = report.result[0];
  EXPECT_EQ(found.path, At(L"App.dll"));
  EXPECT_EQ(found.kind, PathKind::kOther);
  EXPECT_EQ(found.writers, (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(found.entry, 3u);
  // The length is that of "abcd", the last write, and not the 10 bytes of the first.
  EXPECT_EQ(found.bytes, 4u);
  EXPECT_FALSE(found.stamped);
  EXPECT_EQ(report.entries[2].path, At(L"App.dll"));
  EXPECT_EQ(report.entries[2].replaced, 1u);
}

TEST_F(TargetSimulationTest, NamesAreComparedAsThePlatformComparesThem) {
  const PackageReport report = Check({{"Readme.TXT", "r"},
                                      {"Docs/Ünï/", "", kFolder},
                                      {"readme.txt", "again"},
                                      {"docs/üNÏ/", "", kFolder}});
  ASSERT_EQ(report.entries.size(), 4u);
  const bool caseBlind = SamePath(L"A", L"a");
  // Where case counts, "readme.txt" is a new file and replaces nothing.
  EXPECT_EQ(report.entries[2].replaces, caseBlind);
  // The folder pair also differs in accented letters, so a comparison that folds only ASCII would
  // fail here.
  EXPECT_EQ(report.entries[3].foldersAdded.empty(), caseBlind);
  if (caseBlind) {
    EXPECT_EQ(report.entries[2].path, At(L"Readme.TXT"));
    EXPECT_EQ(report.entries[3].path, At(L"Docs|Ünï"));
  }
}

TEST_F(TargetSimulationTest, WhatWasInstalledIsSeenUntilAnEntryWritesOverIt) {
  install_.Install(L"lib", PathKind::kFolder);
  install_.Install(L"app.exe", PathKind::kOther);
  const PackageReport report = Check({{"lib", "x"}, {"app.exe", "1"}, {"app.exe", "2"}});
  ASSERT_EQ(report.entries.size(), 3u);
  // A file entry cannot take the place of an installed folder.
  EXPECT_EQ(report.entries[0].outcome, EntryOutcome::kFolderInTheWay);
  EXPECT_EQ(report.entries[0].blocker, kInstalled);
  EXPECT_EQ(report.entries[1].replaced, kInstalled);
  EXPECT_TRUE(report.entries[1].replaces);
  // After entry 2 has written app.exe, entry 3 replaces that file and no longer the installed one.
  EXPECT_EQ(report.entries[2].replaced, 2u);
}

TEST(RelativePathTest, GivesThePartsBelowTheRootWithSlashes) {
  const std::wstring root = Native(L"|base|app");
  EXPECT_EQ(RelativePath(root, root + Native(L"|a|b.txt")), L"a/b.txt");
  // A separator at the end of the root must not change the result.
  EXPECT_EQ(RelativePath(root + Native(L"|"), root + Native(L"|a")), L"a");
  EXPECT_EQ(RelativePath(root, root), L"");
}

}  // namespace

}  // namespace updater
