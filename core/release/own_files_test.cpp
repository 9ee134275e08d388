/*
 * Checks which paths count as the updater's own files and which as files of the installed release,
 * in a temporary folder. The running test program takes the updater's place, so its path and the
 * same path with ".old" added are the program and its set-aside copy.
 */
#include "core/release/own_files.h"

#include <gtest/gtest.h>

#include <string>

#include "core/os/paths.h"
#include "core/os/process.h"
#include "core/path/path_text.h"
#include "core/support/folders.h"
#include "test_support/temp_folder.h"

namespace updater {

namespace {

// Paths are written with '|' between parts. The row through "sub" and ".." must come out as the
// folder's own record, while "sub|updater.release" must not.
TEST(OwnFiles, TheKeyTheRecordTheUpdaterAndARunsFilesAreTheUpdatersOwn) {
  TempFolder folder;
  const std::wstring self = ExecutablePath();
  const struct {
    std::wstring path;
    bool own;
  } kCases[] = {
      {folder.Child(L"updater.pub"), true},
      {folder.Child(L"updater.release"), true},
      {folder.Child(L".updater-run.lock"), true},
      {folder.Child(L".updater-0123456789abcdef.partial"), true},
      {folder.Child(L"sub|..|updater.release"), true},
      {self, true},
      {self + L".old", true},
      {folder.Child(L"update.zip"), false},
      {folder.Child(L"app.dat"), false},
      {folder.Child(L"sub|updater.release"), false},  // not the folder's record
      {folder.Child(L"updater.pub.minisig"), false},
      {folder.Child(L".updater-0123456789ABCDEF.partial"), false},
      {L"", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsUpdaterOwnFile(c.path, folder.path(), self), c.own) << c.path;
  }
}

TEST(OwnFiles, AFileOfTheInstalledReleaseIsOneItsRecordListsAndThatExists) {
  TempFolder folder;
  // Any 64 lower-case hex digits make a well-formed line; the content of app.dat is not hashed,
  // since the lookup goes by name and existence.
  const std::string digest(64, 'a');
  folder.WriteFile(L"updater.release", "updater-release 1\nrelease 2.0\nfile 3 " + digest +
                                           " app.dat\nfile 1 " + digest + " gone.dat\n");
  folder.WriteFile(L"app.dat", "old");
  folder.WriteFile(L"other.dat", "not listed");
  // The four files cover both conditions: listed and there, listed but gone, there but not listed,
  // and neither. Only the first is a file of the release.
  EXPECT_TRUE(IsInstalledReleaseFile(folder.Child(L"app.dat"), folder.path()));
  EXPECT_FALSE(IsInstalledReleaseFile(folder.Child(L"gone.dat"), folder.path()));
  EXPECT_FALSE(IsInstalledReleaseFile(folder.Child(L"other.dat"), folder.path()));
  EXPECT_FALSE(IsInstalledReleaseFile(folder.Child(L"new.dat"), folder.path()));
}

}  // namespace

}  // namespace updater
