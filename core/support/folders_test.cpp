/*
 * Checks how a path is cut at its last separator and how folders are made level by level, on real
 * temporary folders. Test paths are written with a neutral sign for the separator, so one set of
 * cases serves both platforms. The refusal tests also look at the disk where a file stands in the
 * way, since a refused call must leave it as it was.
 */
#include "core/support/folders.h"

#include <gtest/gtest.h>

#include "core/os/paths.h"
#include "test_support/temp_folder.h"

namespace updater {

namespace {

struct DirectoryCase {
  const wchar_t* path;
  const wchar_t* directory;
};

// '|' is this platform's separator, '#' the other platform's.
const DirectoryCase kDirectoryCases[] = {
    {L"C:|Apps|Tool|updater.exe", L"C:|Apps|Tool"},
    {L"C:|updater.exe", L"C:"},
    {L"updater.exe", L""},
    {L"", L""},
    {L"C:|Apps|Tool|", L"C:|Apps|Tool"},
    {L"|x", L""},
    {L"C:#Apps#x", L""},
    {L"a|b#c|d", L"a|b#c"},
};

TEST(DirectoryOfPath, GivesTheTextBeforeTheLastSeparator) {
  for (const DirectoryCase& c : kDirectoryCases) {
    // Input and expected text both pass through Native, so they are compared in the same
    // platform's spelling.
    EXPECT_EQ(DirectoryOfPath(Native(c.path)), Native(c.directory)) << "path: " << c.path;
  }
}

TEST(ModuleDirectory, NamesTheFolderHoldingTheRunningProgram) {
  const std::wstring folder = ModuleDirectory();
  ASSERT_FALSE(folder.empty());
  // Callers add the separator themselves, as the next line does, so one at the end would be
  // doubled.
  EXPECT_NE(folder.back(), kPathSeparator);
  const std::wstring self = folder + kPathSeparator + L"updater_tests";
  // The program file has a suffix on one platform and none on the other; kOther means that
  // something other than a folder exists there.
  EXPECT_TRUE(QueryPathKind(self.c_str()) == PathKind::kOther ||
              QueryPathKind((self + L".exe").c_str()) == PathKind::kOther);
}

class MakeFolderTest : public ::testing::Test {
 protected:
  // The framework builds a new fixture for each test, so every test starts with an empty folder of
  // its own.
  TempFolder temp_;
};

TEST_F(MakeFolderTest, RefusesNullAndEmpty) {
  EXPECT_FALSE(MakeFolder(nullptr));
  EXPECT_FALSE(MakeFolder(L""));
}

TEST_F(MakeFolderTest, AcceptsAnExistingFolderWithOrWithoutTrailingSeparator) {
  EXPECT_TRUE(MakeFolder(temp_.path().c_str()));
  EXPECT_TRUE(MakeFolder((temp_.path() + kPathSeparator).c_str()));
}

TEST_F(MakeFolderTest, RefusesAnExistingFile) {
  temp_.WriteFile(L"f", "x");
  EXPECT_FALSE(MakeFolder(temp_.Child(L"f").c_str()));
  EXPECT_EQ(temp_.ReadFile(L"f"), "x");
}

TEST_F(MakeFolderTest, MakesEveryMissingLevel) {
  // The second path ends in a separator, which must not count as one more level with an empty
  // name.
  for (const wchar_t* relative : {L"a|b|c", L"x|y|z|"}) {
    EXPECT_TRUE(MakeFolder(temp_.Child(relative).c_str())) << relative;
  }
  EXPECT_TRUE(temp_.IsFolder(L"a"));
  EXPECT_TRUE(temp_.IsFolder(L"a|b"));
  EXPECT_TRUE(temp_.IsFolder(L"a|b|c"));
  EXPECT_TRUE(temp_.IsFolder(L"x|y|z"));
}

TEST_F(MakeFolderTest, MakesAMissingFolderBelowAnExistingOne) {
  EXPECT_TRUE(MakeFolder(temp_.Child(L"T").c_str()));
  EXPECT_TRUE(temp_.IsFolder(L"T"));
}

TEST_F(MakeFolderTest, StopsAtAFileInTheWayAndMakesNothing) {
  temp_.WriteFile(L"f", "x");
  EXPECT_FALSE(MakeFolder(temp_.Child(L"f|g").c_str()));
  // Two levels below the file, the refusal met at "f" has to pass back through the call for "g"
  // before anything is made.
  EXPECT_FALSE(MakeFolder(temp_.Child(L"f|g|h").c_str()));
  EXPECT_EQ(temp_.ReadFile(L"f"), "x");
}

TEST_F(MakeFolderTest, ParentFolderOfAFileIsMade) {
  EXPECT_TRUE(MakeParentFolder(temp_.Child(L"a|b|f.dat").c_str()));
  EXPECT_TRUE(temp_.IsFolder(L"a|b"));
  // Only the folders leading to the file are made; its own name stays free.
  EXPECT_FALSE(temp_.Exists(L"a|b|f.dat"));
}

TEST_F(MakeFolderTest, ParentFolderNeedsASeparator) {
  // A bare name is refused and not taken to mean the current folder.
  EXPECT_FALSE(MakeParentFolder(L"f.dat"));
  EXPECT_FALSE(MakeParentFolder(nullptr));
}

TEST_F(MakeFolderTest, ParentFolderRefusesAFileInTheWay) {
  temp_.WriteFile(L"f", "x");
  EXPECT_FALSE(MakeParentFolder(temp_.Child(L"f|g.dat").c_str()));
}

}  // namespace

}  // namespace updater
