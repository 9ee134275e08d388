// Walks a package entry by entry, exactly as extraction does, and records what each entry would
// do to the target folder, without writing anything.
#ifndef CHECK_PACKAGE_CHECK_H_
#define CHECK_PACKAGE_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "check/target_simulation.h"
#include "updater/archive/entry_plan.h"

enum class EntryOutcome {
  kFileWritten,        // the whole file is written (and stamped when its date is valid)
  kFileDamaged,        // the data breaks off or fails its check: the file keeps `bytes` bytes
  kDataRefused,        // the zip library does not open the data: nothing is written
  kFolderInTheWay,     // a file entry whose target is a folder
  kFolderMade,         // the folder exists afterwards (made now or before)
  kFileInTheWay,       // a folder entry that meets a file on its way
  kFolderNameRefused,  // a folder entry holding a name the file system cannot hold
  kSkipped,            // the plan refuses the entry: see `reason`
};

struct EntryReport {
  std::size_t index = 0;  // 1 for the first entry in the central directory
  std::wstring name;      // stored name, decoded, with the platform's separators
  EntryOutcome outcome = EntryOutcome::kSkipped;
  SkipReason reason = SkipReason::kNone;
  std::wstring path;        // full path written or made; for kFolderInTheWay the folder's
  std::uint64_t size = 0;   // declared uncompressed size
  std::uint64_t bytes = 0;  // bytes the file holds after this entry
  bool stamped = false;     // the file gets the entry's date as its time
  DosDateTime dosDate = 0;
  bool flattened = false;                  // a file entry whose name sat in a folder
  bool replaces = false;                   // a file of this name existed already
  std::size_t replaced = kInstalled;       // the entry that wrote it, or kInstalled
  std::vector<std::wstring> foldersAdded;  // folders this entry makes that did not exist
  std::wstring blockedAt;                  // for kFileInTheWay and kFolderNameRefused
  std::size_t blocker = kInstalled;        // the entry that made what is in the way, or kInstalled
};

struct PackageReport {
  std::wstring package;  // full path of the package
  std::wstring target;   // full path of the target folder
  bool intoGiven = false;
  bool targetExists = true;  // false: the updater makes the folder first
  bool usable = false;       // false: the updater says "Failed to apply new version"
  std::wstring problem;      // why it is not usable
  std::vector<EntryReport> entries;
  std::vector<SimulatedNode> result;  // what the entries leave: folders made, files written
  std::vector<std::wstring> kept;     // names of installed files that no entry writes, sorted
};

// Checks `package` against `target` (a full path); `before` tells what the target holds already.
PackageReport CheckPackage(const std::wstring& package, const std::wstring& target, bool intoGiven,
                           std::function<PathKind(const std::wstring&)> before);

// Fills `report.kept` from the names of the files the target holds before extraction.
void NoteKeptFiles(const std::vector<std::wstring>& installedNames, PackageReport* report);

// Counts over a report.
struct PackageSummary {
  std::size_t filesWritten = 0;  // entries written whole
  std::size_t foldersMade = 0;   // folders that did not exist before
  std::size_t skipped = 0;       // entries neither written whole nor made
  std::size_t flattened = 0;     // files written whose entry sat in a folder
  std::size_t unstamped = 0;     // whole files left without the entry's date
  std::uint64_t bytesWritten = 0;
  std::vector<const SimulatedNode*> writtenTwice;  // files more than one entry writes
};

PackageSummary Summarize(const PackageReport& report);

// 0 when every entry is written or made and no two write the same file; 1 otherwise; 2 for a
// package that cannot be used.
int ExitCodeOf(const PackageReport& report, const PackageSummary& summary);

#endif  // CHECK_PACKAGE_CHECK_H_
