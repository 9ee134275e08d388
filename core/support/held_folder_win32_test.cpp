/*
 * Checks the Windows held folder in two ways. Its decisions are plain functions of paths,
 * attribute bits and flags, so tables of inputs cover them without needing the matching objects on
 * disk. Two further tests open real folders and files to show that the constructor and OpenFile
 * act on those decisions, one of them with a symbolic link where the system lets it make one.
 */
#include "core/support/held_folder_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "core/support/held_folder.h"
#include "test_support/temp_folder.h"
#include "updater/report_folder.h"

namespace updater {

namespace {

TEST(HeldFolderOnWindows, OnlyDriveAndShareRootsAreKnown) {
  const struct {
    const wchar_t* path;
    // Counts the separator that ends the root, if there is one: in "\\server\share\reports" it
    // stands at index 14, which gives 15, while "\\server\share" ends without one and gives its
    // full size, 14. A result of 0 makes the HeldFolder constructor refuse the path.
    std::size_t root;
  } kCases[] = {
      {L"C:\\App\\reports", 3},
      {L"C:\\", 3},
      {L"\\\\server\\share\\reports", 15},
      {L"\\\\server\\share", 14},
      {L"\\\\server\\", 0},
      {L"\\\\server", 0},
      {L"\\\\\\share", 0},
      {L"\\\\?\\C:\\App", 0},
      {L"\\\\.\\C:\\App", 0},
      {L"C:App", 0},
      {L"\\App", 0},
      {L"App\\reports", 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(RootLength(c.path), c.root) << c.path;
}

TEST(HeldFolderOnWindows, AFolderThatIsAReparsePointIsNotGoneThrough) {
  const struct {
    std::uint32_t attributes;
    // Needs the directory bit set and the reparse bit clear; the other bits in the table make no
    // difference.
    bool passes;
  } kCases[] = {
      {FILE_ATTRIBUTE_DIRECTORY, true},
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, true},
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, false},
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_SYSTEM, false},
      {FILE_ATTRIBUTE_NORMAL, false},
      {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT, false},
  };
  for (const auto& c : kCases) EXPECT_EQ(MayPassThrough(c.attributes), c.passes) << c.attributes;
}

TEST(HeldFolderOnWindows, ALinkInPlaceOfTheFolderLeadsNoReportElsewhere) {
  TempFolder folder;
  ASSERT_TRUE(CreateDirectoryW(folder.Child(L"elsewhere").c_str(), nullptr));
  const std::wstring link = folder.Child(L"reports");
  if (!CreateSymbolicLinkW(link.c_str(), folder.Child(L"elsewhere").c_str(),
                           SYMBOLIC_LINK_FLAG_DIRECTORY)) {
    GTEST_SKIP() << "no right to make a symbolic link here";
  }
  const DWORD attributes = GetFileAttributesW(link.c_str());
  // Without the reparse attribute the code has nothing to recognise the link by, so the checks
  // below would not apply.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "links are not shown as reparse points here (Wine)";
  }
  // Here the link is the last folder of the path; in the next check it is a folder on the way to a
  // file.
  EXPECT_FALSE(HeldFolder(link, FolderUse::kRenameInto).valid());
  // "elsewhere" holds no package.zip, so following the link would have ended in kMissing.
  // kUnsafePath shows that the link was refused before the file was looked for.
  EXPECT_EQ(OpenHeldFile(link + L"\\package.zip").refusal, ReachRefusal::kUnsafePath);
  EXPECT_FALSE(WriteReportFile(link + L"\\report.json", "{}"));
  EXPECT_FALSE(folder.Exists(L"elsewhere|report.json"));
  // Not even an unfinished report may turn up behind the link.
  EXPECT_FALSE(folder.Exists(L"elsewhere|report.json.partial"));
}

TEST(HeldFolderOnWindows, OnlyAPlainFileIsTakenAsAFile) {
  const struct {
    std::uint32_t attributes;
    // Only the directory, reparse point and device bits rule a file out, so a read-only or sparse
    // file still counts as plain.
    bool plain;
  } kCases[] = {
      {FILE_ATTRIBUTE_NORMAL, true},
      {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, true},
      {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SPARSE_FILE, true},
      {FILE_ATTRIBUTE_DIRECTORY, false},
      {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT, false},
      {FILE_ATTRIBUTE_DEVICE, false},
  };
  for (const auto& c : kCases) EXPECT_EQ(IsPlainFile(c.attributes), c.plain) << c.attributes;
}

TEST(HeldFolderOnWindows, FoldersShareWritingOnlyWhereAFileIsRenamedIntoTheLastOne) {
  // Compared for equality below, so sharing deletion by mistake would fail too: it would let a
  // held folder be renamed or removed.
  constexpr unsigned long kReadOnly = FILE_SHARE_READ;
  constexpr unsigned long kReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
  EXPECT_EQ(FolderSharing(false, false), kReadOnly);
  EXPECT_EQ(FolderSharing(false, true), kReadOnly);
  EXPECT_EQ(FolderSharing(true, false), kReadOnly);
  EXPECT_EQ(FolderSharing(true, true), kReadWrite);
}

TEST(HeldFolderOnWindows, FilesAreOpenedByVerbatimPathsSoNoNameIsADevice) {
  EXPECT_EQ(VerbatimPath(L"C:\\Downloads\\NUL"), L"\\\\?\\C:\\Downloads\\NUL");
  // A share path loses its two leading separators before the prefix goes on, so "\\server" becomes
  // "\\?\UNC\server".
  EXPECT_EQ(VerbatimPath(L"\\\\server\\share\\COM1"), L"\\\\?\\UNC\\server\\share\\COM1");
}

TEST(HeldFolderOnWindows, AFolderIsNoFileAndAFileInAFolderIsOpened) {
  TempFolder folder;
  folder.WriteFile(L"package.zip", "bytes");
  ASSERT_TRUE(CreateDirectoryW(folder.Child(L"folder").c_str(), nullptr));
  const HeldFolder held(folder.path(), FolderUse::kReadAndRemove);
  ASSERT_TRUE(held.valid());
  ReachRefusal refusal = ReachRefusal::kFailed;
  // The handle is a temporary and closes at the end of the statement, so the file does not stay
  // locked.
  EXPECT_TRUE(held.OpenFile(L"package.zip", &refusal).valid());
  EXPECT_EQ(refusal, ReachRefusal::kNone);
  // Opening a folder as a file fails with access denied; OpenFile then reads the attributes of the
  // name to tell this from a file it may not open.
  EXPECT_FALSE(held.OpenFile(L"folder", &refusal).valid());
  EXPECT_EQ(refusal, ReachRefusal::kNotRegular);
  EXPECT_FALSE(held.OpenFile(L"missing", &refusal).valid());
  EXPECT_EQ(refusal, ReachRefusal::kMissing);
}

}  // namespace

}  // namespace updater
