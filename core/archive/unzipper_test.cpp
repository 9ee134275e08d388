#include "core/archive/unzipper.h"

#include <cwchar>
#include <filesystem>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "test_support/archive_folder.h"

namespace updater {

namespace {

class UnzipperTest : public ArchiveTest {};

TEST_F(UnzipperTest, NothingWorksWithoutAnArchive) {
  Unzipper unzipper;
  UnzipEntryInfo info;
  EXPECT_FALSE(unzipper.valid());
  EXPECT_FALSE(unzipper.OpenArchive(nullptr));
  EXPECT_FALSE(unzipper.OpenArchive(L""));
  EXPECT_FALSE(unzipper.OpenArchive(temp_.Child(L"missing.zip").c_str()));
  EXPECT_FALSE(unzipper.GoToFirstEntry());
  EXPECT_FALSE(unzipper.GoToNextEntry());
  EXPECT_FALSE(unzipper.ReadEntryInfo(&info));
  EXPECT_EQ(unzipper.DeclaredEntries(), 0u);
}

TEST_F(UnzipperTest, OpeningAgainClosesTheOldArchiveEvenWhenTheNewOneFails) {
  const std::wstring archive = WriteArchive(L"a.zip", {{"a.txt", "A"}});
  Unzipper unzipper;
  ASSERT_TRUE(unzipper.OpenArchive(archive.c_str()));
  ASSERT_TRUE(unzipper.OpenArchive(archive.c_str()));
  EXPECT_FALSE(unzipper.OpenArchive(temp_.Child(L"missing.zip").c_str()));
  EXPECT_FALSE(unzipper.valid());
  EXPECT_FALSE(unzipper.GoToFirstEntry());
}

TEST_F(UnzipperTest, MovedUnzipperTakesTheArchiveAlong) {
  const std::wstring archive = WriteArchive(L"a.zip", {{"a.txt", "A"}});
  Unzipper first;
  ASSERT_TRUE(first.OpenArchive(archive.c_str()));
  Unzipper second(std::move(first));
  EXPECT_FALSE(first.valid());
  EXPECT_TRUE(second.GoToFirstEntry());
}

TEST_F(UnzipperTest, DescribesEachEntry) {
  const std::wstring archive =
      WriteArchive(L"a.zip", {{"docs/sub/readme.txt", "hello", 0x20, 0x5A6E53D6u, "a comment"},
                              {"docs/", "", kFolder},
                              {"plain/", "", 0},
                              {"unix/", "", (040755u << 16) | kFolder},
                              {"unixmode/", "", 040755u << 16},
                              {"back\\slash", "", 0}});
  Unzipper unzipper;
  ASSERT_TRUE(unzipper.OpenArchive(archive.c_str()));
  ASSERT_TRUE(unzipper.GoToFirstEntry());

  UnzipEntryInfo info;
  ASSERT_TRUE(unzipper.ReadEntryInfo(&info));
  EXPECT_EQ(std::wstring(info.fileName), Native(L"docs|sub|readme.txt"));
  EXPECT_EQ(std::wstring(info.comment), L"a comment");
  EXPECT_EQ(info.uncompressedSize, 5u);
  EXPECT_EQ(info.compressedSize, 5u);
  EXPECT_EQ(info.compressionMethod, 0u);
  EXPECT_EQ(info.dosDate, 0x5A6E53D6u);
  EXPECT_EQ(info.externalAttributes, 0x20u);
  EXPECT_FALSE(info.isFolder);

  struct {
    const wchar_t* name;
    bool isFolder;
  } const kFolders[] = {{L"docs|", true},
                        {L"plain|", false},
                        {L"unix|", true},
                        {L"unixmode|", false},
                        {L"back|slash", false}};
  for (const auto& expected : kFolders) {
    ASSERT_TRUE(unzipper.GoToNextEntry());
    ASSERT_TRUE(unzipper.ReadEntryInfo(&info));
    EXPECT_EQ(std::wstring(info.fileName), Native(expected.name));
    EXPECT_EQ(info.isFolder, expected.isFolder) << expected.name;
  }
  EXPECT_FALSE(unzipper.GoToNextEntry());
}

TEST_F(UnzipperTest, RefusesNamesTooLongForTheRecordAndCutsLongComments) {
  const std::string longest(259, 'n');
  const std::string tooLong(260, 'n');
  const std::wstring archive =
      WriteArchive(L"a.zip", {{longest, "", 0, 0, std::string(300, 'c')}, {tooLong, ""}});
  Unzipper unzipper;
  ASSERT_TRUE(unzipper.OpenArchive(archive.c_str()));
  ASSERT_TRUE(unzipper.GoToFirstEntry());
  UnzipEntryInfo info;
  ASSERT_TRUE(unzipper.ReadEntryInfo(&info));
  EXPECT_EQ(std::wcslen(info.fileName), 259u);
  EXPECT_EQ(std::wcslen(info.comment), 254u);

  ASSERT_TRUE(unzipper.GoToNextEntry());
  EXPECT_FALSE(unzipper.ReadEntryInfo(&info));
  EXPECT_EQ(info.fileName[0], L'\0');
  EXPECT_EQ(info.uncompressedSize, 0u);
  EntryRecord record;
  EXPECT_FALSE(unzipper.ReadRecord(&record));
  EXPECT_EQ(record.refusedName, std::wstring(259, L'n'));
}

TEST_F(UnzipperTest, EntryDataReachesTheSinkOnlyOnceTheLibraryOpenedIt) {
  struct Counter final : EntryDataSink {
    bool Open() override { return opened = true; }
    bool Write(const char*, std::size_t size) override {
      bytes += size;
      return true;
    }
    bool opened = false;
    std::size_t bytes = 0;
  };
  const std::wstring archive =
      WriteArchive(L"a.zip", {{"a.txt", "alpha"}, {"lz.txt", "lzma", 0, 0x5A6E53D6u, "", 14}});
  Unzipper unzipper;
  ASSERT_TRUE(unzipper.OpenArchive(archive.c_str()));
  ASSERT_TRUE(unzipper.GoToFirstEntry());
  Counter whole;
  EXPECT_TRUE(unzipper.ReadEntryData(5, &whole));
  EXPECT_TRUE(whole.opened);
  EXPECT_EQ(whole.bytes, 5u);
  Counter shortOfItsSize;
  EXPECT_FALSE(unzipper.ReadEntryData(6, &shortOfItsSize));
  EXPECT_EQ(shortOfItsSize.bytes, 5u);
  ASSERT_TRUE(unzipper.GoToNextEntry());
  Counter refused;
  EXPECT_FALSE(unzipper.ReadEntryData(4, &refused));
  EXPECT_FALSE(refused.opened);
}

}  // namespace

}  // namespace updater
