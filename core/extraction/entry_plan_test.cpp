#include "core/extraction/entry_plan.h"

#include <cwchar>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/support/folders.h"
#include "test_support/archive_folder.h"

namespace updater {

namespace {

class EntryPlanTest : public ArchiveTest {};

TEST_F(EntryPlanTest, PlansEachEntryBeforeTouchingAnything) {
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
      {{"docs/", ""}, EntryAction::kSkip, SkipReason::kUnmarkedFolder, nullptr},
      {{"", "x"}, EntryAction::kSkip, SkipReason::kUnsafeName, nullptr},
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
    EntryRecord record;
    const bool readable = unzipper.ReadRecord(&record);
    const EntryPlan plan = PlanEntry(record, readable, out);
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

}  // namespace

}  // namespace updater
