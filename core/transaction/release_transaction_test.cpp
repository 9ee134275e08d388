/*
 * Checks recovery after an update that stopped midway, and the plan an update is built from. The
 * recovery tests run no real transaction: they lay a journal, staged files and set-aside old files
 * by hand, call FinishInterruptedRelease, and compare both the returned state and what is left on
 * disk. The planning test calls PlanTransaction alone and compares the lists it returns. In the
 * relative names given to the folder helper, "|" separates folders; journal and plan paths use
 * "/".
 */
#include "core/transaction/release_transaction.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/transaction/staging_target.h"
#include "tests/test_support/temp_folder.h"

namespace updater {

namespace {

// Writes a file below `folder`, making the folders it lies in.
void Lay(const TempFolder& folder, const std::wstring& relative, const std::string& bytes) {
  // Does nothing for a folder that already exists, so several files can be laid in the same one.
  std::filesystem::create_directories(FsPath(folder.Child(relative)).parent_path());
  folder.WriteFile(relative, bytes);
}

// A transaction of five steps over an installed release, cut off after its fourth: the dropped
// file and its folder are gone, the new folder made, a.txt replaced, new/c.txt still staged.
void LayCutOffTransaction(const TempFolder& folder) {
  Lay(folder, L"a.txt", "new a");
  Lay(folder, L"updater.transaction|b0", "gone");
  Lay(folder, L"updater.transaction|b1", "old a");
  Lay(folder, L"updater.transaction|s1", "new c");
  std::filesystem::create_directory(FsPath(folder.Child(L"new")));
  // The journal lists all five steps and doesn't say how far the run got; that shows only on disk.
  // Here s0 is gone and b1 exists, so the fourth step was done, while s1 is still staged, so the
  // fifth was not.
  Lay(folder, L"updater.journal",
      "updater-journal 1\nremove b0 old/gone.txt\nrmdir old\nmkdir new\n"
      "place s0 b1 a.txt\nplace s1 - new/c.txt\nend\n");
}

TEST(ReleaseTransactionTest, ARunCutOffIsPutBackStepByStepFromTheLast) {
  TempFolder folder;
  LayCutOffTransaction(folder);
  EXPECT_EQ(FinishInterruptedRelease(folder.path()), RecoveryState::kPutBack);
  EXPECT_EQ(folder.ReadFile(L"a.txt"), "old a");
  // Undoing from the last step matters here: the folder must be made again before its file can
  // return to it.
  EXPECT_EQ(folder.ReadFile(L"old|gone.txt"), "gone");
  EXPECT_FALSE(folder.Exists(L"new"));
  EXPECT_FALSE(folder.Exists(L"updater.journal"));
  EXPECT_FALSE(folder.Exists(L"updater.transaction"));
  // Found again, nothing is left to do.
  EXPECT_EQ(FinishInterruptedRelease(folder.path()), RecoveryState::kNothing);
  EXPECT_EQ(folder.ReadFile(L"a.txt"), "old a");
}

TEST(ReleaseTransactionTest, ARunCutOffAfterItsLastStepIsCompleted) {
  TempFolder folder;
  LayCutOffTransaction(folder);
  // Does the fifth step by hand. With s1 in place no step is left undone, so the same journal now
  // leads forward instead of back.
  std::filesystem::rename(FsPath(folder.Child(L"updater.transaction|s1")),
                          FsPath(folder.Child(L"new|c.txt")));
  EXPECT_EQ(FinishInterruptedRelease(folder.path()), RecoveryState::kCompleted);
  EXPECT_EQ(folder.ReadFile(L"a.txt"), "new a");
  EXPECT_EQ(folder.ReadFile(L"new|c.txt"), "new c");
  EXPECT_FALSE(folder.Exists(L"old"));
  EXPECT_FALSE(folder.Exists(L"updater.journal"));
  EXPECT_FALSE(folder.Exists(L"updater.transaction"));
}

TEST(ReleaseTransactionTest, AJournalThatCannotBeReadTouchesNothing) {
  // In order: no closing "end", another version number, a path that climbs out of the folder, and
  // an unknown step.
  for (const char* journal :
       {"updater-journal 1\nplace s0 - a.txt\n", "updater-journal 2\nend\n",
        "updater-journal 1\nplace s0 - ../a.txt\nend\n", "updater-journal 1\nmove a b\nend\n"}) {
    TempFolder folder;
    Lay(folder, L"updater.transaction|s0", "new a");
    Lay(folder, L"updater.journal", journal);
    EXPECT_EQ(FinishInterruptedRelease(folder.path()), RecoveryState::kStuck) << journal;
    // The staged file and the journal must both survive, since StagingTarget::Prepare refuses a
    // new update while a journal is there.
    EXPECT_EQ(folder.ReadFile(L"updater.transaction|s0"), "new a");
    EXPECT_TRUE(folder.Exists(L"updater.journal"));
  }
}

TEST(ReleaseTransactionTest, LeftoversOfAStagingWithoutJournalAreRemoved) {
  TempFolder folder;
  Lay(folder, L"updater.transaction|s0", "half");
  Lay(folder, L"keep.txt", "mine");
  EXPECT_EQ(FinishInterruptedRelease(folder.path()), RecoveryState::kNothing);
  EXPECT_FALSE(folder.Exists(L"updater.transaction"));
  EXPECT_EQ(folder.ReadFile(L"keep.txt"), "mine");
}

TEST(ReleaseTransactionTest, ThePlanRemovesWhatTheNewRecordDropsAndPlacesTheRecordLast) {
  TempFolder folder;
  Lay(folder, L"updater.release", "old record");
  Lay(folder, L"app.dat", "1");
  Lay(folder, L"plugins|old|gone.so", "dropped");
  Lay(folder, L"plugins|kept.so", "kept");
  Lay(folder, L"swap", "a file that becomes a folder");
  Lay(folder, L"user.cfg", "no record lists it");
  Lay(folder, L"updater", "the updater itself");
  Lay(folder, L"updater.pub", "its key");
  // The record comes first here, yet the plan must place it last.
  const std::vector<std::wstring> landing = {
      folder.Child(L"updater.release"), folder.Child(L"app.dat"), folder.Child(L"swap|inner.txt")};
  const TransactionPlan plan = PlanTransaction(
      folder.path(), folder.Child(L"updater"), landing, {},
      {"app.dat", "plugins/old/gone.so", "plugins/kept.so", "swap", "updater", "updater.pub"},
      {"app.dat", "plugins/kept.so", "swap/inner.txt"});
  // "swap" goes although its name lives on, because a file there would block the folder of that
  // name. The updater and its key stay though the new list lacks them, and so does user.cfg, which
  // neither list names.
  EXPECT_EQ(plan.removes, (std::vector<std::wstring>{L"plugins/old/gone.so", L"swap"}));
  // "plugins" itself stays, as kept.so is still in it.
  EXPECT_EQ(plan.foldersRemoved, std::vector<std::wstring>{L"plugins/old"});
  EXPECT_EQ(plan.foldersMade, std::vector<std::wstring>{L"swap"});
  EXPECT_EQ(plan.places,
            (std::vector<std::wstring>{L"app.dat", L"swap/inner.txt", L"updater.release"}));
  // Runs parallel to places: only swap/inner.txt has no old file at its path.
  EXPECT_EQ(plan.replaces, (std::vector<bool>{true, false, true}));
}

}  // namespace

}  // namespace updater
