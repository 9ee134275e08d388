#include "core/extraction/file_namer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/os/files.h"
#include "core/path/path_text.h"
#include "core/support/file_time.h"
#include "test_support/temp_folder.h"

namespace updater {

namespace {

constexpr DosDateTime kDate = 0x5A6E53D6u;

// A new unnamed file in `folder` holding `data`; invalid where the system makes none.
NativeHandle UnnamedFileWith(const TempFolder& folder, const std::string& data) {
  bool unsupported = false;
  NativeHandle file = CreateUnnamedFile(folder.path().c_str(), &unsupported);
  if (file.valid()) EXPECT_TRUE(WriteToFile(file, data.data(), data.size()));
  return file;
}

class FileNamerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!UnnamedFileWith(folder_, "").valid()) GTEST_SKIP() << "no unnamed files here";
  }

  std::wstring PathOf(const std::wstring& name) const { return JoinPath(folder_.path(), name); }

  TempFolder folder_;
};

TEST_F(FileNamerTest, NamesEachFileWithItsDateInTheOrderHanded) {
  folder_.WriteFile(L"reference", "r");
  ASSERT_TRUE(SetFileTimeFromDos(folder_.Child(L"reference").c_str(), kDate));
  FileNamer namer;
  ASSERT_TRUE(namer.started());
  std::vector<FileNamer::Outcome> outcomes(40);
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    namer.Hand(UnnamedFileWith(folder_, "file " + std::to_string(i)), L"",
               PathOf(L"f" + std::to_wstring(i)), kDate, &outcomes[i]);
  }
  // The last one done means every one before it is done too.
  namer.Wait(outcomes.back());
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    EXPECT_TRUE(outcomes[i].done) << i;
    EXPECT_TRUE(outcomes[i].named) << i;
    EXPECT_TRUE(outcomes[i].stamped) << i;
    EXPECT_EQ(folder_.ReadFile(L"f" + std::to_wstring(i)), "file " + std::to_string(i));
  }
  EXPECT_EQ(std::filesystem::last_write_time(FsPath(PathOf(L"f7"))),
            std::filesystem::last_write_time(FsPath(PathOf(L"reference"))));
}

TEST_F(FileNamerTest, AFileWhoseNameIsTakenVanishesAndLeavesTheOtherAsItWas) {
  folder_.WriteFile(L"taken", "old");
  FileNamer namer;
  FileNamer::Outcome outcome;
  namer.Hand(UnnamedFileWith(folder_, "new"), L"", PathOf(L"taken"), kDate, &outcome);
  namer.Wait(outcome);
  EXPECT_FALSE(outcome.named);
  EXPECT_NE(outcome.error.code, 0u);
  EXPECT_FALSE(outcome.error.message.empty());
  EXPECT_EQ(folder_.ReadFile(L"taken"), "old");
  EXPECT_EQ(NamesIn(folder_.path()), std::vector<std::wstring>{L"taken"});
}

TEST_F(FileNamerTest, FilesNotWaitedForAreNamedBeforeItEnds) {
  std::vector<FileNamer::Outcome> outcomes(8);
  {
    FileNamer namer;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      namer.Hand(UnnamedFileWith(folder_, "x"), L"", PathOf(L"f" + std::to_wstring(i)), kDate,
                 &outcomes[i]);
    }
  }
  EXPECT_EQ(NamesIn(folder_.path()).size(), outcomes.size());
  for (const FileNamer::Outcome& outcome : outcomes) EXPECT_TRUE(outcome.named);
}

// A temporary file of that name beside the others, holding `data`, left open.
NativeHandle PartialFileWith(const TempFolder& folder, const std::wstring& name,
                             const std::string& data) {
  NativeHandle file = CreateNewFile(folder.Child(name).c_str());
  if (file.valid()) EXPECT_TRUE(WriteToFile(file, data.data(), data.size()));
  return file;
}

TEST(FileNamer, ATemporaryFileTakesItsNameOrIsRemoved) {
  TempFolder folder;
  folder.WriteFile(L"reference", "r");
  ASSERT_TRUE(SetFileTimeFromDos(folder.Child(L"reference").c_str(), kDate));
  FileNamer namer;
  ASSERT_TRUE(namer.started());
  FileNamer::Outcome named;
  namer.Hand(PartialFileWith(folder, L"a.partial", "A"), folder.Child(L"a.partial"),
             folder.Child(L"a"), kDate, &named);
  // Its name lies in a folder that is not there: it cannot be renamed, and goes.
  FileNamer::Outcome refused;
  namer.Hand(PartialFileWith(folder, L"b.partial", "B"), folder.Child(L"b.partial"),
             folder.Child(L"missing|b"), kDate, &refused);
  namer.Wait(refused);
  EXPECT_TRUE(named.named);
  EXPECT_TRUE(named.stamped);
  EXPECT_EQ(folder.ReadFile(L"a"), "A");
  EXPECT_EQ(std::filesystem::last_write_time(FsPath(folder.Child(L"a"))),
            std::filesystem::last_write_time(FsPath(folder.Child(L"reference"))));
  EXPECT_FALSE(refused.named);
  EXPECT_NE(refused.error.code, 0u);
  EXPECT_EQ(NamesIn(folder.path()), (std::vector<std::wstring>{L"a", L"reference"}));
}

}  // namespace

}  // namespace updater
