#include "updater/archive/unzipper.h"

#include <cwchar>
#include <filesystem>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "test_support/temp_folder.h"
#include "test_support/zip_builder.h"
#include "updater/platform.h"
#include "updater/support/folders.h"

namespace {

constexpr std::uint32_t kFolder = 0x10;

class UnzipperTest : public ::testing::Test {
 protected:
  std::wstring WriteArchive(const std::wstring& name, const std::vector<ZipEntry>& entries) {
    temp_.WriteFile(name, BuildZip(entries));
    return temp_.Child(name);
  }

  TempFolder temp_;
};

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
  EXPECT_FALSE(unzipper.ExtractEntry(temp_.path().c_str()));
  EXPECT_FALSE(unzipper.ExtractAllTo(temp_.path().c_str()));
}

TEST_F(UnzipperTest, OpeningAgainClosesTheOldArchiveEvenWhenTheNewOneFails) {
  const std::wstring archive = WriteArchive(L"a.zip", {{"a.txt", "A"}});
  Unzipper unzipper;
  ASSERT_TRUE(unzipper.OpenArchive(archive.c_str()));
  ASSERT_TRUE(unzipper.OpenArchive(archive.c_str()));
  // A failed open does not fall back to the archive that was open: that one is closed first, so
  // the object ends without a handle.
  EXPECT_FALSE(unzipper.OpenArchive(temp_.Child(L"missing.zip").c_str()));
  EXPECT_FALSE(unzipper.valid());
  EXPECT_FALSE(unzipper.GoToFirstEntry());
}

TEST_F(UnzipperTest, MovedUnzipperTakesTheArchiveAlong) {
  const std::wstring archive = WriteArchive(L"a.zip", {{"a.txt", "A"}});
  Unzipper first;
  ASSERT_TRUE(first.OpenArchive(archive.c_str()));
  Unzipper second(std::move(first));
  // The moved-from object must give up its handle; otherwise both destructors would close the same
  // archive.
  EXPECT_FALSE(first.valid());
  EXPECT_TRUE(second.GoToFirstEntry());
}

TEST_F(UnzipperTest, DescribesEachEntry) {
  // Only the folder attribute makes isFolder true: "plain/" ends in a slash and "unixmode/"
  // carries the Unix folder mode 040755 in its high 16 bits, yet both are described as files.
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
    // Both '/' and '\' in a stored name come back as the platform's separator, so the stored
    // back\slash is expected as back|slash.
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
  EXPECT_FALSE(unzipper.ExtractEntry(temp_.Child(L"out").c_str()));
}

TEST_F(UnzipperTest, ExtractAllNeedsAFolderAndEntries) {
  const std::wstring archive = WriteArchive(L"a.zip", {{"a.txt", "A"}});
  const std::wstring empty = WriteArchive(L"empty.zip", {});
  Unzipper unzipper;
  ASSERT_TRUE(unzipper.OpenArchive(archive.c_str()));
  EXPECT_FALSE(unzipper.ExtractAllTo(nullptr));
  EXPECT_FALSE(unzipper.ExtractAllTo(L""));

  // The library may refuse an archive without entries already at the open.
  (void)unzipper.OpenArchive(empty.c_str());
  EXPECT_FALSE(unzipper.ExtractAllTo(temp_.Child(L"out").c_str()));
  EXPECT_FALSE(ExtractPackage(empty.c_str(), temp_.Child(L"out").c_str()));
}

TEST_F(UnzipperTest, ExtractPackageWritesFilesFlatAndFoldersInPlace) {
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

TEST_F(UnzipperTest, FolderEntriesOutsideTheTargetMakeNothing) {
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

TEST_F(UnzipperTest, FileEntriesNamingTheFolderItselfFail) {
  const std::wstring archive =
      WriteArchive(L"a.zip", {{"docs/", "x"}, {"..", "x"}, {"a/.", "x"}, {"X:name.txt", "N"}});
  const std::wstring out = temp_.Child(L"out");
  Unzipper unzipper;
  ASSERT_TRUE(unzipper.OpenArchive(archive.c_str()));
  ASSERT_TRUE(unzipper.GoToFirstEntry());
  EXPECT_FALSE(unzipper.ExtractEntry(out.c_str()));
  ASSERT_TRUE(unzipper.GoToNextEntry());
  EXPECT_FALSE(unzipper.ExtractEntry(out.c_str()));
  ASSERT_TRUE(unzipper.GoToNextEntry());
  EXPECT_FALSE(unzipper.ExtractEntry(out.c_str()));
  ASSERT_TRUE(unzipper.GoToNextEntry());
  EXPECT_TRUE(unzipper.ExtractEntry(out.c_str()));
  EXPECT_EQ(temp_.ReadFile(L"out|name.txt"), "N");
  EXPECT_FALSE(temp_.Exists(L"out|docs"));
}

TEST_F(UnzipperTest, FileIsWrittenOnlyWhereThePlatformReadsItsNameAsAFileInTheTarget) {
  const std::wstring archive =
      WriteArchive(L"a.zip", {{"CON", "c"}, {"nul.txt", "n"}, {"...", "d"}});
  const std::wstring out = temp_.Child(L"out");
  ASSERT_TRUE(MakeFolder(out.c_str()));
  Unzipper unzipper;
  ASSERT_TRUE(unzipper.OpenArchive(archive.c_str()));
  ASSERT_TRUE(unzipper.GoToFirstEntry());
  std::size_t plainFiles = 0;
  for (const wchar_t* name : {L"CON", L"nul.txt", L"..."}) {
    // Windows reads the first two as devices and the last as the parent folder; Linux reads all
    // three as plain names.
    const std::wstring path = out + kPathSeparator + name;
    const bool plainFile = FullPath(path.c_str()) == path;
    plainFiles += plainFile ? 1 : 0;
    EXPECT_EQ(unzipper.ExtractEntry(out.c_str()), plainFile) << name;
    (void)unzipper.GoToNextEntry();  // the last call ends the walk
  }
  const auto written = std::distance(std::filesystem::directory_iterator(FsPath(out)),
                                     std::filesystem::directory_iterator());
  EXPECT_EQ(static_cast<std::size_t>(written), plainFiles);
}

TEST_F(UnzipperTest, PlansEachEntryBeforeTouchingAnything) {
  struct Case {
    ZipEntry entry;
    EntryAction action;
    SkipReason reason;
    const wchar_t* path;  // below the target, with '|' for the separator
    bool flattened = false;
  };
  const std::string longName(kMaxEntryNameBytes + 1, 'L');
  const Case cases[] = {
      {{"docs/readme.txt", "r"}, EntryAction::kWriteFile, SkipReason::kNone, L"readme.txt", true},
      {{"X:..\\..\\evil.dll", "e"}, EntryAction::kWriteFile, SkipReason::kNone, L"evil.dll", true},
      {{"X:top.txt", "t"}, EntryAction::kWriteFile, SkipReason::kNone, L"top.txt", false},
      {{"img/icons/", "", kFolder}, EntryAction::kMakeFolder, SkipReason::kNone, L"img|icons"},
      {{"a/../../elsewhere/", "", kFolder}, EntryAction::kSkip, SkipReason::kUnsafeFolder, nullptr},
      {{"sub/..", "x"}, EntryAction::kSkip, SkipReason::kUnsafeName, nullptr},
      {{"docs/", ""}, EntryAction::kSkip, SkipReason::kUnsafeName, nullptr},
      {{longName, ""}, EntryAction::kSkip, SkipReason::kNameTooLong, nullptr},
      {{"bz.txt", "b", 0, 0x5A6E53D6u, "", 12}, EntryAction::kSkip, SkipReason::kMethod, nullptr},
      {{"enc.txt", "e", 0, 0x5A6E53D6u, "", 8, 1},
       EntryAction::kSkip,
       SkipReason::kEncrypted,
       nullptr},
  };
  std::vector<ZipEntry> entries;
  for (const Case& c : cases) entries.push_back(c.entry);
  const std::wstring archive = WriteArchive(L"a.zip", entries);
  const std::wstring out = temp_.Child(L"out");
  Unzipper unzipper;
  ASSERT_TRUE(unzipper.OpenArchive(archive.c_str()));
  ASSERT_TRUE(unzipper.GoToFirstEntry());
  for (const Case& c : cases) {
    const EntryPlan plan = unzipper.PlanEntry(out.c_str());
    EXPECT_EQ(plan.action, c.action) << c.entry.name;
    EXPECT_EQ(plan.reason, c.reason) << c.entry.name;
    EXPECT_EQ(plan.path,
              c.path == nullptr ? std::wstring() : out + Native(std::wstring(L"|") + c.path))
        << c.entry.name;
    EXPECT_EQ(plan.size, c.entry.data.size()) << c.entry.name;
    EXPECT_EQ(plan.flattened, c.flattened) << c.entry.name;
    (void)unzipper.GoToNextEntry();  // the last call ends the walk
  }
  EXPECT_FALSE(temp_.Exists(L"out"));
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
  // The same entry is read again from its start. All 5 bytes arrive before the mismatch with the
  // stated 6 shows, so a false result can follow data the sink already took.
  EXPECT_FALSE(unzipper.ReadEntryData(6, &shortOfItsSize));
  EXPECT_EQ(shortOfItsSize.bytes, 5u);
  ASSERT_TRUE(unzipper.GoToNextEntry());
  Counter refused;
  // Method 14 is refused before the sink is opened, so unlike the short read above it leaves
  // nothing to undo.
  EXPECT_FALSE(unzipper.ReadEntryData(4, &refused));
  EXPECT_FALSE(refused.opened);
}

}  // namespace
