// Walks a package entry by entry, exactly as extraction does, and records what each entry would
// do to the target folder, without writing anything.
#ifndef CHECK_PACKAGE_CHECK_H_
#define CHECK_PACKAGE_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/extraction/entry_report.h"
#include "core/extraction/package_walk.h"
#include "core/extraction/target_ledger.h"
#include "core/os/paths.h"
#include "core/report/report_words.h"
#include "core/signing/signed_file.h"
#include "core/transaction/release_transaction.h"

namespace updater {

struct PackageReport {
  std::wstring package;  // full path of the package
  std::wstring target;   // full path of the target folder
  bool intoGiven = false;
  bool targetExists = true;  // false: the updater makes the folder first
  bool usable = false;       // false: the updater says "Failed to apply new version"
  PackageProblem problem = PackageProblem::kNone;  // why it is not usable
  std::uint64_t declaredEntries = 0;               // entries the archive's end record counts
  std::vector<EntryReport> entries;
  std::vector<LedgerNode> result;           // what the entries leave: folders made, files written
  std::vector<std::wstring> kept;           // names of installed files that no entry writes, sorted
  SigningKey key;                           // present: the updater would check the signature
  std::vector<SignedFileRecord> signature;  // the package's check, when the key is present
  ReleaseCheck release;  // the package's release record, the installed one, the verdict
  bool strict = false;   // a file taken out of its folder counts as an entry not applied
  // A package that names its release lands as one transaction: what it will do, the bytes its
  // staging needs on the target's volume, and what that volume has free (when it can be read).
  bool transaction = false;
  TransactionPlan plan;
  std::uint64_t roomNeeded = 0;
  bool roomKnown = false;
  std::uint64_t roomFree = 0;
};

// True when a key is present and the package's signature does not hold for it: the updater
// would apply nothing.
bool SignatureRefused(const PackageReport& report);

// What lay at a full path in the target before extraction, and its spelling there.
using InstalledLookup = std::function<PathKind(const std::wstring&, std::wstring*)>;

// Checks `package` against `target` (a full path); `before` tells what the target holds already,
// `installed` (null: not known) the release record installed there.
PackageReport CheckPackage(const std::wstring& package, const std::wstring& target, bool intoGiven,
                           InstalledLookup before, const ReleaseState* installed = nullptr);

// The same, for a lookup that knows no spellings.
PackageReport CheckPackage(const std::wstring& package, const std::wstring& target, bool intoGiven,
                           std::function<PathKind(const std::wstring&)> before,
                           const ReleaseState* installed = nullptr);

// Fills `report.kept` from the names of the files the target holds before extraction.
void NoteKeptFiles(const std::vector<std::wstring>& installedNames, PackageReport* report);

// Counts over a report: the entries' counts, as the update report counts them, and more.
struct PackageSummary : EntryCounts {
  std::size_t unreadEntries = 0;  // entries the end record declares that the walk never reached
  std::vector<const LedgerNode*> writtenTwice;  // files more than one entry writes
};

PackageSummary Summarize(const PackageReport& report);

// 0 when every entry is written or made (and, strict, none is taken out of its folder), every
// declared entry is read, no two write the same file, any signature required holds and the
// installed release accepts the package; 1
// otherwise; 2 for a package that cannot be used.
int ExitCodeOf(const PackageReport& report, const PackageSummary& summary);

}  // namespace updater

#endif  // CHECK_PACKAGE_CHECK_H_
