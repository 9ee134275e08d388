// The one walk over a package's entries: each entry is read, planned and applied to a target,
// in the archive's order. The updater walks against the real folder, the package check
// against a simulated one; both get the same account of every entry.
#ifndef CORE_EXTRACTION_PACKAGE_WALK_H_
#define CORE_EXTRACTION_PACKAGE_WALK_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/extraction/entry_report.h"
#include "core/extraction/extraction_target.h"
#include "core/extraction/target_ledger.h"
#include "core/os/files.h"
#include "core/os/system_error.h"
#include "core/release/release_decision.h"

namespace updater {

// Why a package cannot be used at all.
enum class PackageProblem {
  kNone,
  kMissing,         // nothing at the package path
  kUnreadable,      // not a zip archive that can be read
  kTargetUnusable,  // the target folder cannot be made
  kNoEntries,       // the end record counts no entry, or the first cannot be reached
  kReleaseRefused,  // the release records refuse it (see PackageOutcome::release)
  kUpdaterFile,     // the package path names a file of the updater's own (updater-check only:
                    // the updater refuses the whole run)
};

struct PackageOutcome {
  PackageProblem problem = PackageProblem::kNone;
  SystemError error;                  // the system's account, for kTargetUnusable
  std::uint64_t declaredEntries = 0;  // entries the archive's end record counts
  std::size_t walkedEntries = 0;      // entries the walk reached
  ReleaseCheck release;               // the package's and the installed release, and the verdict
  bool keptFolders = false;           // it carries a record: files land at their whole paths

  // True when the walk over the entries began: the package counts as applied.
  bool usable() const { return problem == PackageProblem::kNone; }
};

// The bytes the results of the package's patches take, beyond the entries that carry them.
std::uint64_t PatchResultBytes(const ReleaseState& package);

// Applies every entry of the package at `package` to `target`, handing each entry's account to
// `onEntry` (which may be empty). `ledger` (may be null) remembers what the entries made, so
// that an account can name the entry whose file another replaces; the simulated target needs
// one, since nothing else holds what its entries made. With `opened`, the package is read through
// that handle alone and `package` only names it.
// Before any entry, the package's release record (the file entry that lands as updater.release)
// is read and weighed against `installed` (null: not known, so that only a record that cannot be
// read refuses the package); a package refused there is not
// walked at all. The record's entry is applied after every other entry, wherever it stands, so
// that an installation names the new release only once the rest of it is in place.
// A package with a readable record is walked against `releaseTarget` when one is given, else
// against `target`, and keeps its folders (see PlanEntry) where that target lands releases
// whole.
PackageOutcome WalkPackage(const std::wstring& package, ExtractionTarget* target,
                           TargetLedger* ledger, const std::function<void(EntryReport&&)>& onEntry,
                           const NativeHandle* opened = nullptr,
                           const ReleaseState* installed = nullptr,
                           ExtractionTarget* releaseTarget = nullptr);

}  // namespace updater

#endif  // CORE_EXTRACTION_PACKAGE_WALK_H_
