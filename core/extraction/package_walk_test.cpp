#include "core/extraction/package_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/extraction/folder_target.h"
#include "core/extraction/target_ledger.h"
#include "core/os/files.h"
#include "core/path/path_text.h"
#include "core/support/file_time.h"
#include "test_support/archive_folder.h"
#include "test_support/temp_folder.h"

namespace updater {

namespace {

class PackageWalkTest : public ArchiveTest {};

std::string Name(int i) { return "f" + std::to_string(i); }

// Enough new files for the folder to name them on a thread of its own (where the system makes
// unnamed files), with entries among them that depend on what a file still being named becomes.
TEST_F(PackageWalkTest, AccountsComeInOrderAndSayWhatEachFileBecame) {
  std::vector<ZipEntry> entries;
  for (int i = 0; i < 40; ++i) entries.push_back({Name(i), "data " + std::to_string(i)});
  const std::size_t again = entries.size() + 1;  // f35 a second time, soon after the first
  entries.push_back({"f35", "second"});
  const std::size_t folder = entries.size() + 1;  // a folder where f38 has just been written
  entries.push_back({"f38/", "", kFolder});
  // A name another process takes once the folder was looked at.
  const std::size_t late = entries.size() + 1;
  entries.push_back({"late", "from the package"});
  for (int i = 40; i < 45; ++i) entries.push_back({Name(i), "data " + std::to_string(i)});
  const std::wstring archive = WriteArchive(L"a.zip", entries);
  const std::wstring out = temp_.Child(L"out");

  FolderTarget target(out);
  TargetLedger ledger;
  std::vector<EntryReport> reports;
  const PackageOutcome outcome = WalkPackage(archive, &target, &ledger, [&](EntryReport&& report) {
    if (reports.empty()) temp_.WriteFile(L"out|late", "another's");
    reports.push_back(std::move(report));
  });
  ASSERT_TRUE(outcome.usable());
  ASSERT_EQ(reports.size(), entries.size());
  for (std::size_t i = 0; i < reports.size(); ++i) EXPECT_EQ(reports[i].index, i + 1);

  for (const std::size_t index : {std::size_t{1}, std::size_t{20}, entries.size()}) {
    const EntryReport& report = reports[index - 1];
    EXPECT_EQ(report.outcome, EntryOutcome::kFileWritten) << index;
    EXPECT_TRUE(report.stamped) << index;
    EXPECT_FALSE(report.replaces) << index;
  }
  const EntryReport& second = reports[again - 1];
  EXPECT_EQ(second.outcome, EntryOutcome::kFileWritten);
  EXPECT_TRUE(second.replaces);
  EXPECT_EQ(second.replaced, 36u);
  EXPECT_EQ(temp_.ReadFile(L"out|f35"), "second");

  EXPECT_EQ(reports[folder - 1].outcome, EntryOutcome::kFileInTheWay);
  EXPECT_EQ(reports[folder - 1].blocker, 39u);
  EXPECT_EQ(temp_.ReadFile(L"out|f38"), "data 38");

  // A new file made without a name is linked under it, which never replaces anything: the entry
  // fails and the other file stays. One made under a temporary name is renamed over it, as any
  // file the entry replaces.
  bool unsupported = false;
  const bool linked = CreateUnnamedFile(out.c_str(), &unsupported).valid();
  const EntryReport& lateReport = reports[late - 1];
  EXPECT_EQ(lateReport.outcome, linked ? EntryOutcome::kFailed : EntryOutcome::kFileWritten);
  EXPECT_EQ(lateReport.failedStep, linked ? FailedStep::kReplace : FailedStep::kNone);
  EXPECT_EQ(lateReport.error.code != 0, linked);
  EXPECT_EQ(temp_.ReadFile(L"out|late"), linked ? "another's" : "from the package");
  EXPECT_EQ(ledger.Find(JoinPath(out, L"late")) != nullptr, !linked);

  // Every other file whole under its name, with its entry's date; nothing else left behind.
  std::vector<std::wstring> expected;
  for (int i = 0; i < 45; ++i) expected.push_back(L"f" + std::to_wstring(i));
  expected.push_back(L"late");
  std::vector<std::wstring> names = NamesIn(out);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(temp_.ReadFile(L"out|f44"), "data 44");
  temp_.WriteFile(L"reference", "r");
  ASSERT_TRUE(SetFileTimeFromDos(temp_.Child(L"reference").c_str(), entries[0].dosDateTime));
  EXPECT_EQ(std::filesystem::last_write_time(FsPath(temp_.Child(L"out|f30"))),
            std::filesystem::last_write_time(FsPath(temp_.Child(L"reference"))));
  EXPECT_EQ(ledger.Find(JoinPath(out, L"f35"))->entry, again);
}

}  // namespace

}  // namespace updater
