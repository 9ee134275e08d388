#include "core/extraction/extract_package.h"

#include <cwchar>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/os/paths.h"
#include "core/support/folders.h"
#include "test_support/archive_folder.h"

namespace updater {

namespace {

class ExtractPackageTest : public ArchiveTest {};

TEST_F(ExtractPackageTest, NeedsAFolderAndEntries) {
  const std::wstring archive = WriteArchive(L"a.zip", {{"a.txt", "A"}});
  const std::wstring empty = WriteArchive(L"empty.zip", {});
  EXPECT_FALSE(ExtractPackage(archive.c_str(), nullptr));
  EXPECT_FALSE(ExtractPackage(archive.c_str(), L""));
  EXPECT_FALSE(ExtractPackage(nullptr, temp_.Child(L"out").c_str()));
  EXPECT_FALSE(ExtractPackage(temp_.Child(L"missing.zip").c_str(), temp_.Child(L"out").c_str()));
  EXPECT_FALSE(temp_.Exists(L"out"));
  EXPECT_FALSE(ExtractPackage(empty.c_str(), temp_.Child(L"out").c_str()));
}

TEST_F(ExtractPackageTest, WritesFilesFlatAndFoldersInPlace) {
  const std::wstring archive = WriteArchive(
      L"a.zip", {{"a.txt", "A"}, {"sub/", "", kFolder}, {"sub/b.txt", "B"}, {"../../c.txt", "C"}});
  const std::wstring out = temp_.Child(L"out");
  EXPECT_TRUE(ExtractPackage(archive.c_str(), out.c_str()));
  EXPECT_EQ(temp_.ReadFile(L"out|a.txt"), "A");
  EXPECT_EQ(temp_.ReadFile(L"out|b.txt"), "B");
  EXPECT_EQ(temp_.ReadFile(L"out|c.txt"), "C");
  EXPECT_TRUE(temp_.IsFolder(L"out|sub"));
  EXPECT_FALSE(temp_.Exists(L"out|sub|b.txt"));
}

TEST_F(ExtractPackageTest, FolderEntriesOutsideTheTargetMakeNothing) {
  const std::wstring archive = WriteArchive(L"a.zip", {{"../outside/", "", kFolder},
                                                       {"in/../../outside2/", "", kFolder},
                                                       {"in/../inside/", "", kFolder},
                                                       {"a.txt", "A"}});
  const std::wstring out = temp_.Child(L"out");
  EXPECT_TRUE(ExtractPackage(archive.c_str(), out.c_str()));
  EXPECT_FALSE(temp_.Exists(L"outside"));
  EXPECT_FALSE(temp_.Exists(L"outside2"));
  EXPECT_FALSE(temp_.Exists(L"out|in"));
  EXPECT_TRUE(temp_.IsFolder(L"out|inside"));
  EXPECT_EQ(temp_.ReadFile(L"out|a.txt"), "A");
}

TEST_F(ExtractPackageTest, FileEntriesNamingTheFolderItselfFail) {
  const std::wstring archive =
      WriteArchive(L"a.zip", {{"docs/", "x"}, {"..", "x"}, {"a/.", "x"}, {"X:name.txt", "N"}});
  const std::wstring out = temp_.Child(L"out");
  EXPECT_TRUE(ExtractPackage(archive.c_str(), out.c_str()));
  EXPECT_EQ(temp_.ReadFile(L"out|name.txt"), "N");
  EXPECT_FALSE(temp_.Exists(L"out|docs"));
  const auto written = std::distance(std::filesystem::directory_iterator(FsPath(out)),
                                     std::filesystem::directory_iterator());
  EXPECT_EQ(written, 1);
}

TEST_F(ExtractPackageTest, FileIsWrittenOnlyWhereThePlatformReadsItsNameAsAFileInTheTarget) {
  const std::wstring archive =
      WriteArchive(L"a.zip", {{"CON", "c"}, {"nul.txt", "n"}, {"...", "d"}});
  const std::wstring out = temp_.Child(L"out");
  ASSERT_TRUE(MakeFolder(out.c_str()));
  std::size_t plainFiles = 0;
  for (const wchar_t* name : {L"CON", L"nul.txt", L"..."}) {
    // Windows reads the first two as devices and the last as the parent folder; Linux reads all
    // three as plain names.
    const std::wstring path = out + kPathSeparator + name;
    plainFiles += FullPath(path.c_str()) == path ? 1 : 0;
  }
  EXPECT_TRUE(ExtractPackage(archive.c_str(), out.c_str()));
  const auto written = std::distance(std::filesystem::directory_iterator(FsPath(out)),
                                     std::filesystem::directory_iterator());
  EXPECT_EQ(static_cast<std::size_t>(written), plainFiles);
}

}  // namespace

}  // namespace updater
