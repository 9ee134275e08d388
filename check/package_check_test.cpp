/*
 * Tests the package walk, its summary and its exit codes with small zip packages written for each
 * test. PackageCheckTest goes through a simulated install, whose contents a test declares before
 * it checks, and ReleaseWalkTest calls CheckPackage directly with an installed release to reach
 * the version rules. Entry numbers in the expectations count from 1 while report.entries is
 * indexed from 0, so entries[2] is entry 3 as long as no release record changes the order.
 */
#include "check/package_check.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/os/paths.h"
#include "core/release/release_record.h"
#include "test_support/simulated_install.h"

namespace updater {

namespace {

class PackageCheckTest : public ::testing::Test {
 protected:
  PackageReport Check(const std::vector<ZipEntry>& entries) { return install_.Check(entries); }

  // Reduces a report to its outcomes, so that one comparison covers their number and order as
  // well.
  std::vector<EntryOutcome> Outcomes(const PackageReport& report) {
    std::vector<EntryOutcome> outcomes;
    for (const EntryReport& entry : report.entries) outcomes.push_back(entry.outcome);
    return outcomes;
  }

  // Has to stay above packages_, which refers to a folder inside it: members are initialised in
  // the order of their declaration.
  SimulatedInstall install_;
  TempFolder& packages_ = install_.packages().folder();
};

TEST_F(PackageCheckTest, AFlatPackageIsAppliedWholeAndExitsZero) {
  const PackageReport report = Check({{"app.exe", "program"}, {"docs/", "", kFolder}});
  const PackageSummary summary = Summarize(report);
  EXPECT_TRUE(report.usable);
  EXPECT_EQ(Outcomes(report),
            (std::vector<EntryOutcome>{EntryOutcome::kFileWritten, EntryOutcome::kFolderMade}));
  EXPECT_EQ(report.entries[0].path, install_.At(L"app.exe"));
  EXPECT_TRUE(report.entries[0].stamped);
  EXPECT_EQ(summary.files, 1u);
  EXPECT_EQ(summary.folders, 1u);
  // The 7 bytes are those of "program"; the folder entry adds none.
  EXPECT_EQ(summary.bytes, 7u);
  EXPECT_EQ(ExitCodeOf(report, summary), 0);
  // Nothing is written: the target stays empty.
  EXPECT_TRUE(std::filesystem::is_empty(FsPath(install_.target())));
}

TEST_F(PackageCheckTest, FilesInFoldersAreFlattenedAndTheLaterOfTwoNamesWins) {
  const PackageReport report =
      Check({{"x86/native.dll", "32"}, {"C:native.txt", "t"}, {"x64/native.dll", "64-bit"}});
  const PackageSummary summary = Summarize(report);
  EXPECT_TRUE(report.entries[0].flattened);
  EXPECT_FALSE(report.entries[1].flattened);  // a drive prefix holds no folder
  EXPECT_TRUE(report.entries[2].replaces);
  // The 1 is the number of the entry whose file is written over, not a count.
  EXPECT_EQ(report.entries[2].replaced, 1u);
  ASSERT_EQ(summary.writtenTwice.size(), 1u);
  // Entries 1 and 3 both land as native.dll, while entry 2 lands under a name of its own.
  EXPECT_EQ(summary.writtenTwice[0]->writers, (std::vector<std::size_t>{1, 3}));
  // The size is that of the last writer: "64-bit" has 6 bytes, where "32" had 2.
  EXPECT_EQ(summary.writtenTwice[0]->bytes, 6u);
  EXPECT_EQ(summary.flattened, 2u);
  EXPECT_EQ(summary.skipped, 0u);
  // The double write alone causes the 1: strict is off, so the two flattened files would not.
  EXPECT_EQ(ExitCodeOf(report, summary), 1);
}

TEST_F(PackageCheckTest, FoldersInTheWayOfFilesAndFilesInTheWayOfFolders) {
  // cache is installed as a folder and data as a file, so the first two entries each meet the
  // opposite kind.
  install_.Install(L"cache", PathKind::kFolder);
  install_.Install(L"data", PathKind::kOther);
  // Later entries meet what earlier ones left: sub/made lands as made, which entry 3 has just made
  // a folder, and the last entry writes over the very file that stopped entry 2.
  const PackageReport report = Check({{"cache", "c"},
                                      {"data/", "", kFolder},
                                      {"made/", "", kFolder},
                                      {"sub/made", "m"},
                                      {"data", "new"}});
  const PackageSummary summary = Summarize(report);
  EXPECT_EQ(Outcomes(report),
            (std::vector<EntryOutcome>{EntryOutcome::kFolderInTheWay, EntryOutcome::kFileInTheWay,
                                       EntryOutcome::kFolderMade, EntryOutcome::kFolderInTheWay,
                                       EntryOutcome::kFileWritten}));
  // kInstalled stands for something that was there before the package; the 3u further down names
  // the entry that made the folder in the way.
  EXPECT_EQ(report.entries[0].blocker, kInstalled);
  EXPECT_EQ(report.entries[1].blockedAt, install_.At(L"data"));
  EXPECT_EQ(report.entries[3].blocker, 3u);
  EXPECT_TRUE(report.entries[4].replaces);
  EXPECT_EQ(report.entries[4].replaced, kInstalled);
  // Entries 1, 2 and 4; replacing an installed file, as entry 5 does, is no skip.
  EXPECT_EQ(summary.skipped, 3u);
  EXPECT_EQ(ExitCodeOf(report, summary), 1);
}

TEST_F(PackageCheckTest, InstalledFilesNoEntryWritesAreKept) {
  install_.Install(L"App.exe", PathKind::kOther);
  PackageReport report = Check({{"bin/App.exe", "new"}, {"readme.txt", "r"}});
  // bin/App.exe lands on the installed App.exe, so that name drops out. The other two come back
  // sorted, although settings.ini is passed first.
  NoteKeptFiles({L"settings.ini", L"App.exe", L"notes.txt"}, &report);
  EXPECT_EQ(report.kept, (std::vector<std::wstring>{L"notes.txt", L"settings.ini"}));
}

TEST_F(PackageCheckTest, AnInvalidDateLeavesTheFileWrittenButUnstamped) {
  const PackageReport report = Check({{"a.txt", "a", 0, 0}});
  const PackageSummary summary = Summarize(report);
  EXPECT_EQ(report.entries[0].outcome, EntryOutcome::kFileWritten);
  EXPECT_FALSE(report.entries[0].stamped);
  // A file left unstamped is counted but not skipped, so the exit code stays 0.
  EXPECT_EQ(summary.unstamped, 1u);
  EXPECT_EQ(ExitCodeOf(report, summary), 0);
}

TEST_F(PackageCheckTest, APackageThatCannotBeOpenedIsNotUsable) {
  packages_.WriteFile(L"text.zip", "not a zip at all");
  // The first name exists but holds no zip, the second does not exist. The test fixes no
  // particular problem, only that there is one and that the exit code is 2.
  for (const wchar_t* name : {L"text.zip", L"missing.zip"}) {
    // The lambda with one parameter selects the overload for lookups that know no spellings.
    const PackageReport report =
        CheckPackage(packages_.Child(name), install_.target(), false,
                     [](const std::wstring&) { return PathKind::kNothing; });
    EXPECT_FALSE(report.usable);
    EXPECT_NE(report.problem, PackageProblem::kNone);
    EXPECT_TRUE(report.entries.empty());
    EXPECT_EQ(ExitCodeOf(report, Summarize(report)), 2);
  }
}

// A release record's text naming `version` (and `since`).
std::string Record(const std::string& version, const std::string& since = "") {
  // Goes through ReleaseRecordText, so the tests follow the record's format without spelling it
  // out; the empty list means that the record names no files.
  ReleaseHeader header;
  header.release = version;
  header.since = since;
  return ReleaseRecordText(header, {});
}

// Stands in for a record read from the target, with just the fields set that these tests depend
// on.
ReleaseState Installed(const std::string& version) {
  ReleaseState state;
  state.present = true;
  state.header.release = version;
  return state;
}

class ReleaseWalkTest : public PackageCheckTest {
 protected:
  // Passes intoGiven as true with a lookup that finds nothing, so the tests vary only the package
  // and the installed release. A null `installed` means that no release is known.
  PackageReport CheckOver(const std::vector<ZipEntry>& entries, const ReleaseState* installed) {
    return CheckPackage(
        install_.packages().Write(L"r.zip", entries), install_.target(), true,
        [](const std::wstring&) { return PathKind::kNothing; }, installed);
  }

  // Gives the archive numbers in the order of applying, which shows when an entry was moved.
  std::vector<std::size_t> Order(const PackageReport& report) {
    std::vector<std::size_t> order;
    for (const EntryReport& entry : report.entries) order.push_back(entry.index);
    return order;
  }
};

TEST_F(ReleaseWalkTest, TheRecordIsAppliedAfterEveryOtherEntryWhereverItStands) {
  const ReleaseState installed = Installed("2.0");
  const PackageReport report = CheckOver(
      {{"a.dll", "a"}, {"updater.release", Record("2.1", "2.0")}, {"b.exe", "b"}}, &installed);
  ASSERT_TRUE(report.usable);
  // The record stands second in the archive, so its number 2 moves behind 3.
  EXPECT_EQ(Order(report), (std::vector<std::size_t>{1, 3, 2}));
  EXPECT_EQ(report.entries.back().path, install_.At(L"updater.release"));
  EXPECT_EQ(report.entries.back().outcome, EntryOutcome::kFileWritten);
  EXPECT_EQ(report.release.package.header.release, "2.1");
  EXPECT_EQ(report.release.package.header.since, "2.0");
  // The package asks for 2.0, which is what is installed, and 2.1 is newer, so neither rule
  // refuses it.
  EXPECT_EQ(report.release.refusal, ReleaseRefusal::kNone);
}

TEST_F(ReleaseWalkTest, ARefusedPackageIsNotWalkedAndTheCheckExitsOne) {
  const ReleaseState installed = Installed("2.0");
  const PackageReport report =
      CheckOver({{"a.dll", "a"}, {"updater.release", Record("1.0")}}, &installed);
  EXPECT_FALSE(report.usable);
  EXPECT_EQ(report.problem, PackageProblem::kReleaseRefused);
  EXPECT_EQ(report.release.refusal, ReleaseRefusal::kDowngrade);
  // a.dll stands ahead of the record in the archive and still does not appear: the verdict falls
  // before the first entry is applied.
  EXPECT_TRUE(report.entries.empty());
  // A refused release exits 1 even though usable is false; other unusable packages exit 2.
  EXPECT_EQ(ExitCodeOf(report, Summarize(report)), 1);
}

TEST_F(ReleaseWalkTest, ARecordThatCannotBeReadRefusesThePackage) {
  // Three ways to be unreadable: a record of one bare line, two entries whose last name part is
  // the record's, and a file line whose digest is 00 instead of the 64 hex digits of a SHA-256.
  const std::vector<std::vector<ZipEntry>> kPackages = {
      {{"a.dll", "a"}, {"updater.release", "release 2.1\n"}},
      {{"updater.release", Record("2.1")}, {"sub/updater.release", Record("2.1")}},
      {{"updater.release", Record("2.1") + "file 1 00 a.dll\n"}},
  };
  for (const std::vector<ZipEntry>& entries : kPackages) {
    // With no installed release passed in, the refusal can come only from the record itself and
    // not from comparing versions.
    const PackageReport report = CheckOver(entries, nullptr);
    EXPECT_EQ(report.release.refusal, ReleaseRefusal::kUnreadable) << entries[0].name;
    EXPECT_TRUE(report.entries.empty());
  }
}

TEST_F(ReleaseWalkTest, ANameThatOnlyBeginsLikeTheRecordsIsAnOrdinaryFile) {
  // The whole name decides: updater.release.txt is walked in its archive place as entry 2, and the
  // package counts as having no release record.
  const PackageReport report =
      CheckOver({{"a.dll", "a"}, {"updater.release.txt", "notes"}}, nullptr);
  EXPECT_TRUE(report.usable);
  EXPECT_FALSE(report.release.package.present);
  EXPECT_EQ(Order(report), (std::vector<std::size_t>{1, 2}));
}

}  // namespace

}  // namespace updater
