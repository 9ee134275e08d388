// A release that lands whole: the files of a package that names its release are staged in the
// updater's folder first (staging_target.h), then take their places by renames alone while a
// journal says how to undo each one. Every run of the updater first finishes or puts back a
// transaction that an earlier run began, before it does anything else.
//
// The journal, updater.journal in the updater's folder, is written whole into the transaction's
// folder and renamed into place before the first file moves; it lists every step:
//
//   updater-journal 1
//   remove b0 plugins/old.so        an installed file the new release drops, moved aside as b0
//   rmdir plugins/old               a folder only dropped files needed, removed when empty
//   mkdir plugins/new               a folder the new release needs
//   place s3 b1 plugins/new/a.so    staged file s3 takes its place; the old file moves aside as b1
//   place s4 - readme.txt           ... where there was none ("-")
//   end
//
// Each step's progress is read from the folder itself (which of its names exist), so nothing
// is written between steps and no file's data is flushed. The record's place comes last: once
// every step is done the transaction is complete, else a run cut off is put back step by step
// from the last. Kept for a process that is killed; a power cut may lose data the system had
// not written yet.
#ifndef CORE_TRANSACTION_RELEASE_TRANSACTION_H_
#define CORE_TRANSACTION_RELEASE_TRANSACTION_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/extraction/entry_report.h"
#include "core/extraction/package_walk.h"
#include "core/extraction/target_ledger.h"
#include "core/os/system_error.h"
#include "core/path/path_index.h"
#include "core/release/release_decision.h"
#include "core/release/release_names.h"

namespace updater {

// The journal's name in the updater's folder.
extern const wchar_t kJournalFileName[];

enum class TransactionState {
  kNone,        // no transaction: the package names no release, or was not applied at all
  kApplied,     // every file in place, dropped files removed, the record landed last
  kNotStarted,  // an entry could not be staged: nothing installed was touched
  kPutBack,     // a step failed: every step done was undone, the old release stands
  kStuck,       // a step failed and could not all be undone (see `error`)
};

// What the transaction did, for the report.
struct TransactionAccount {
  TransactionState state = TransactionState::kNone;
  std::size_t placed = 0;   // files put in place (the record among them)
  std::size_t removed = 0;  // installed files the new release drops
  std::size_t foldersMade = 0;
  std::size_t foldersRemoved = 0;
  std::uint64_t stagedBytes = 0;  // what the transaction's folder held
  std::wstring failedPath;        // the entry or path that could not be applied
  std::wstring failedStep;        // "stage", "remove", "make_folder", "place", "journal"
  SystemError error;

  bool failed() const {
    return state == TransactionState::kNotStarted || state == TransactionState::kPutBack ||
           state == TransactionState::kStuck;
  }
};

// What the start of a run found of an earlier transaction.
enum class RecoveryState {
  kNothing,    // no journal
  kCompleted,  // every step had been done: the new release stands, the leftovers are gone
  kPutBack,    // the steps done were undone: the old release stands
  kStuck,      // a journal that cannot be read or a step that cannot be undone
};

// What a transaction does to a folder, planned against the folder as it is now: paths below the
// root with '/' between parts.
struct TransactionPlan {
  std::vector<std::wstring> removes;         // installed files the new release drops
  std::vector<std::wstring> foldersRemoved;  // folders only those needed, the innermost first,
                                             // removed when nothing else is left in them
  std::vector<std::wstring> foldersMade;     // folders the new release needs, the outermost first
  std::vector<std::wstring> places;          // files put in place, the record last
  std::vector<bool> replaces;                // for each place: a file is there now
};

// Where a planned transaction's steps go, in the order they are taken (paths below the root with
// '/' between parts); each answers false to stop the planning.
class TransactionSteps {
 public:
  virtual ~TransactionSteps() = default;
  virtual bool Remove(const std::wstring& path) = 0;
  virtual bool RemoveFolder(const std::wstring& path) = 0;
  virtual bool MakeFolder(const std::wstring& path) = 0;
  // `landing`: the file's number in the plan's landing paths; `replaces`: a file is there now.
  virtual bool Place(const std::wstring& path, std::size_t landing, bool replaces) = 0;
};

// Plans the transaction that lands files at `landing` (full paths below `root`, in their order)
// and folders at `folders` (full paths), where the installed record names `installedNames` and
// the new one `newNames` (as the records spell them), handing each step to `steps`. The updater's
// own file in that folder, `program`, and its key are never removed: a release that drops them
// leaves them installed. Reads the folder, touches nothing. False when `steps` stopped it.
bool PlanTransaction(const std::wstring& root, const std::wstring& program,
                     const PathIndex& landing, const PathIndex& folders,
                     const ReleaseNames& installedNames, const ReleaseNames& newNames,
                     TransactionSteps* steps);

// The same plan, gathered.
TransactionPlan PlanTransaction(const std::wstring& root, const std::wstring& program,
                                const std::vector<std::wstring>& landing,
                                const std::vector<std::wstring>& folders,
                                const ReleaseNames& installedNames, const ReleaseNames& newNames);

// The room a transaction of the package at `package` (read through `opened` when given) needs on
// the folder's volume: every entry's declared size and its journal line, from the central
// directory alone. The updater refuses to begin without it; updater-check predicts it.
std::uint64_t TransactionRoom(const std::wstring& package, const NativeHandle* opened);

// Walks the package at `package` into the updater's folder `folder` as WalkPackage does; a
// package with a readable release record is applied as one transaction, described in
// `*account`. The arguments are WalkPackage's. With `mayChange` (which may be empty), nothing in
// the folder changes until it says yes: it is asked before the journal, or, for a package
// written in place, before the first file or folder takes its place; a no changes nothing,
// and removes what was staged. `answered` (which may be empty) tells without waiting whether
// `mayChange` would answer at once: until then the walk writes the largest files ahead aside.
PackageOutcome ApplyPackage(const std::wstring& package, const std::wstring& folder,
                            TargetLedger* ledger, const std::function<void(EntryReport&&)>& onEntry,
                            const NativeHandle* opened, const ReleaseState* installed,
                            TransactionAccount* account,
                            const std::function<bool()>& mayChange = {},
                            const std::function<bool()>& answered = {});

// Finishes or puts back the transaction whose journal lies in `folder`, and removes what a
// transaction left there; cheap when there is none.
RecoveryState FinishInterruptedRelease(const std::wstring& folder);

}  // namespace updater

#endif  // CORE_TRANSACTION_RELEASE_TRANSACTION_H_
