#include <gtest/gtest.h>

#include <string>

#include "core/os/files.h"
#include "test_support/temp_folder.h"

namespace updater {

namespace {

TEST(RunLock, ASecondLockOnAHeldFolderIsRefusedUntilTheFirstCloses) {
  TempFolder folder;
  NativeHandle first;
  ASSERT_TRUE(HoldRunLock(folder.path(), &first));
  ASSERT_TRUE(first.valid());
  NativeHandle second;
  EXPECT_FALSE(HoldRunLock(folder.path(), &second));
  EXPECT_FALSE(second.valid());
  first.reset();
  EXPECT_TRUE(HoldRunLock(folder.path(), &second));
  EXPECT_TRUE(second.valid());
  // Nothing of the lock outlives it.
  second.reset();
  EXPECT_FALSE(folder.Exists(kRunLockName));
}

TEST(RunLock, AFolderThatIsMissingIsNoOtherRunsAndGivesNoLock) {
  TempFolder folder;
  NativeHandle lock;
  EXPECT_TRUE(HoldRunLock(folder.Child(L"missing"), &lock));
  EXPECT_FALSE(lock.valid());
}

TEST(RemoveFileNotHeld, RemovesALeftFileAndKeepsOneThatARunHolds) {
  TempFolder folder;
  const std::wstring held = folder.Child(L"held.partial");
  const NativeHandle file = CreateNewFile(held.c_str());
  ASSERT_TRUE(file.valid());
  folder.WriteFile(L"left.partial", "left behind");
  EXPECT_FALSE(RemoveFileNotHeld(held));
  EXPECT_TRUE(folder.Exists(L"held.partial"));
  EXPECT_TRUE(RemoveFileNotHeld(folder.Child(L"left.partial")));
  EXPECT_FALSE(folder.Exists(L"left.partial"));
  EXPECT_FALSE(RemoveFileNotHeld(folder.Child(L"missing.partial")));
}

}  // namespace

}  // namespace updater
