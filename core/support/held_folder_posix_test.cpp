/*
 * Makes real folders, files, links and a pipe in a temporary folder, then checks what the held
 * folder opens, refuses, creates and removes there. The tests reach it directly, through
 * OpenHeldFile and through WriteReportFile, and look at the disk afterwards as well as at the
 * result, since a refusal must also leave the link's target untouched. Two tests swap names while
 * a file is held open, so their order of opening, renaming and removing is what they are about. In
 * names given to the temporary folder, `|` separates a folder from what is in it.
 */
#include "core/support/held_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "core/os/files.h"
#include "core/os/paths.h"
#include "core/os/text.h"
#include "test_support/temp_folder.h"
#include "updater/report_folder.h"

namespace updater {

namespace {

// Takes its arguments in the order of symlink(): what the link points at comes first. The target
// is stored as text and not looked up, so it may be relative, missing or another link.
bool Link(const std::wstring& target, const std::wstring& link) {
  return symlink(EncodeUtf8(target.data(), target.size()).c_str(),
                 EncodeUtf8(link.data(), link.size()).c_str()) == 0;
}

TEST(HeldFolderOnLinux, LinksOfTheRunningUserAreFollowedToTheirTargets) {
  TempFolder folder;
  ASSERT_TRUE(CreateSingleFolder(folder.Child(L"real").c_str()));
  ASSERT_TRUE(Link(folder.Child(L"real"), folder.Child(L"absolute")));
  ASSERT_TRUE(Link(L"real", folder.Child(L"relative")));
  // Resolved one name at a time: "." is dropped, "relative" leads into "real", ".." steps back out
  // of it, and "absolute" starts again from the root and ends in "real".
  ASSERT_TRUE(Link(L"./relative/../absolute", folder.Child(L"chained")));
  for (const std::wstring via : {L"absolute", L"relative", L"chained"}) {
    // Each link writes a file of its own name, so a file left by an earlier round cannot make a
    // later one pass.
    EXPECT_TRUE(WriteReportFile(folder.Child(via) + L"/" + via + L".json", "{}")) << via;
    EXPECT_EQ(folder.ReadFile(L"real|" + via + L".json"), "{}");
  }
}

// The loop ends because links are counted: the one that brings the count above 40 is refused. The
// dangling link fails when its target is opened, and the last one because its target is neither a
// folder nor a link.
TEST(HeldFolderOnLinux, LinksThatNeverEndOrLeadNowhereAreRefused) {
  TempFolder folder;
  ASSERT_TRUE(Link(L"loop-b", folder.Child(L"loop-a")));
  ASSERT_TRUE(Link(L"loop-a", folder.Child(L"loop-b")));
  ASSERT_TRUE(Link(L"missing", folder.Child(L"dangling")));
  folder.WriteFile(L"file", "a file");
  ASSERT_TRUE(Link(L"file", folder.Child(L"to-a-file")));
  for (const wchar_t* via : {L"loop-a", L"dangling", L"to-a-file"}) {
    EXPECT_FALSE(HeldFolder(folder.Child(via), FolderUse::kRenameInto).valid()) << via;
    EXPECT_FALSE(WriteReportFile(folder.Child(via) + L"/report.json", "{}")) << via;
  }
  // Refused writes must not have changed the file behind one link or created the missing target of
  // another.
  EXPECT_EQ(folder.ReadFile(L"file"), "a file");
  EXPECT_FALSE(folder.Exists(L"missing"));
}

std::string Native(const std::wstring& path) { return EncodeUtf8(path.data(), path.size()); }

TEST(HeldFolderOnLinux, OnlyARegularFileIsOpenedAndNothingElseBlocksOrIsFollowed) {
  TempFolder folder;
  folder.WriteFile(L"file", "bytes");
  ASSERT_TRUE(CreateSingleFolder(folder.Child(L"folder").c_str()));
  // Nobody opens the other end, so a plain blocking open for reading would hang the test instead
  // of failing it.
  ASSERT_EQ(mkfifo(Native(folder.Child(L"pipe")).c_str(), 0600), 0);
  ASSERT_TRUE(Link(L"file", folder.Child(L"link-to-file")));
  // The link is refused for being a link, before the kind of its target matters; hence the same
  // refusal for a file, a device and a pipe.
  ASSERT_TRUE(Link(L"/dev/zero", folder.Child(L"link-to-device")));
  ASSERT_TRUE(Link(L"pipe", folder.Child(L"link-to-pipe")));
  const struct {
    const wchar_t* name;
    ReachRefusal refusal;
  } kCases[] = {
      {L"file", ReachRefusal::kNone},
      {L"missing", ReachRefusal::kMissing},
      {L"folder", ReachRefusal::kNotRegular},
      {L"pipe", ReachRefusal::kNotRegular},
      {L"link-to-file", ReachRefusal::kUnsafePath},
      {L"link-to-device", ReachRefusal::kUnsafePath},
      {L"link-to-pipe", ReachRefusal::kUnsafePath},
  };
  const HeldFolder held(folder.path(), FolderUse::kReadAndRemove);
  ASSERT_TRUE(held.valid());
  for (const auto& c : kCases) {
    // Starts at a value that none of the cases expects, so a call that left it unset would fail
    // the comparison.
    ReachRefusal refusal = ReachRefusal::kFailed;
    const NativeHandle file = held.OpenFile(c.name, &refusal);
    EXPECT_EQ(refusal, c.refusal) << c.name;
    EXPECT_EQ(file.valid(), c.refusal == ReachRefusal::kNone) << c.name;
  }
}

TEST(HeldFolderOnLinux, ALinkOnTheWayOwnedByAnotherUserIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  TempFolder folder;
  ASSERT_TRUE(CreateSingleFolder(folder.Child(L"real").c_str()));
  folder.WriteFile(L"real|package.zip", "bytes");
  ASSERT_TRUE(Link(L"real", folder.Child(L"theirs")));
  ASSERT_TRUE(Link(L"real", folder.Child(L"mine")));
  // lchown changes the owner of the link itself, not of "real". The test runs as root here, so any
  // owner other than 0 is neither root nor the running user.
  ASSERT_EQ(lchown(Native(folder.Child(L"theirs")).c_str(), 65534, 65534), 0);

  // Both links have the same target, so only their owner can account for the different results.
  EXPECT_EQ(OpenHeldFile(folder.Child(L"mine") + L"/package.zip").refusal, ReachRefusal::kNone);
  const HeldFile refused = OpenHeldFile(folder.Child(L"theirs") + L"/package.zip");
  EXPECT_EQ(refused.refusal, ReachRefusal::kUnsafePath);
  EXPECT_FALSE(refused.file.valid());
  EXPECT_EQ(HeldFolder(folder.Child(L"theirs"), FolderUse::kReadAndRemove).refusal(),
            ReachRefusal::kUnsafePath);
}

TEST(HeldFolderOnLinux, RemovalGoesThroughTheHeldFolderNotTheNameOfItsPath) {
  TempFolder folder;
  ASSERT_TRUE(CreateSingleFolder(folder.Child(L"downloads").c_str()));
  ASSERT_TRUE(CreateSingleFolder(folder.Child(L"elsewhere").c_str()));
  folder.WriteFile(L"downloads|package.zip", "downloaded");
  folder.WriteFile(L"elsewhere|package.zip", "not yours");
  const HeldFile held = OpenHeldFile(folder.Child(L"downloads|package.zip"));
  ASSERT_TRUE(held.file.valid());
  // The folder's name now leads elsewhere, where a file of the same name lies.
  ASSERT_EQ(
      rename(Native(folder.Child(L"downloads")).c_str(), Native(folder.Child(L"moved")).c_str()),
      0);
  // From here the path leads to "elsewhere", while the descriptor in `held` still refers to the
  // folder now called "moved".
  ASSERT_TRUE(Link(folder.Child(L"elsewhere"), folder.Child(L"downloads")));
  // The name is looked up through that descriptor, finds the same device and inode as the open
  // file, and is unlinked in "moved".
  EXPECT_TRUE(held.folder.RemoveOpened(held.name, held.file));
  EXPECT_EQ(folder.ReadFile(L"elsewhere|package.zip"), "not yours");
  EXPECT_FALSE(folder.Exists(L"moved|package.zip"));
}

TEST(HeldFolderOnLinux, RemovalLeavesAFileThatHasTakenTheNameSince) {
  TempFolder folder;
  folder.WriteFile(L"package.zip", "downloaded");
  const HeldFile held = OpenHeldFile(folder.Child(L"package.zip"));
  ASSERT_TRUE(held.file.valid());
  // Written under another name and then renamed over the first, so both files exist at once. The
  // open handle keeps the first inode in use, so its number cannot be given to the second file and
  // make the two look alike.
  folder.WriteFile(L"other", "someone else's");
  ASSERT_EQ(
      rename(Native(folder.Child(L"other")).c_str(), Native(folder.Child(L"package.zip")).c_str()),
      0);
  // The name now has a different inode from the open file, so nothing is unlinked.
  EXPECT_FALSE(held.folder.RemoveOpened(held.name, held.file));
  EXPECT_EQ(folder.ReadFile(L"package.zip"), "someone else's");
}

TEST(HeldFolderOnLinux, NewFilesAreNeverWritableByOthersWhateverTheUmask) {
  TempFolder folder;
  // The umask belongs to the whole process, so it is put back before the first assertion that
  // could leave the test; the outcome waits in `made` until then.
  const mode_t old = umask(0);
  const HeldFolder held(folder.path(), FolderUse::kRenameInto);
  const bool made = held.CreateNew(L"report.json").valid();
  umask(old);
  ASSERT_TRUE(made);
  struct stat info;
  ASSERT_EQ(stat(Native(folder.Child(L"report.json")).c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

}  // namespace

}  // namespace updater
