#include "updater/extraction/package_walk.h"

#include <utility>

#include "updater/archive/unzipper.h"
#include "updater/extraction/entry_path.h"
#include "updater/extraction/entry_plan.h"

namespace {

// What lies at a path: made by an entry of this walk, or there before.
struct Found {
  PathKind kind = PathKind::kNothing;
  std::wstring path;  // as it is spelled there
  std::size_t entry = kInstalled;
};

class Walk {
 public:
  Walk(Unzipper* archive, ExtractionTarget* target, TargetLedger* ledger)
      : archive_(archive), target_(target), ledger_(ledger) {}

  EntryReport ApplyCurrentEntry(std::size_t index) {
    EntryReport report;
    report.index = index;
    EntryRecord record;
    const bool readable = archive_->ReadRecord(&record);
    const EntryPlan plan = PlanEntry(record, readable, target_->root());
    report.name = plan.name;
    report.size = plan.size;
    report.dosDate = plan.dosDate;
    report.method = plan.method;
    report.reason = plan.reason;
    switch (plan.action) {
      case EntryAction::kWriteFile:
        ApplyFile(plan, &report);
        break;
      case EntryAction::kMakeFolder:
        ApplyFolder(plan, &report);
        break;
      case EntryAction::kSkip:
        report.outcome = EntryOutcome::kSkipped;
        break;
    }
    return report;
  }

 private:
  Found Find(const std::wstring& path) {
    Found found;
    const LedgerNode* node = ledger_ != nullptr ? ledger_->Find(path) : nullptr;
    if (node != nullptr) {
      found.kind = node->kind;
      found.path = node->path;
      found.entry = node->entry;
      return found;
    }
    found.path = path;
    found.kind =
        SamePath(path, target_->root()) ? PathKind::kFolder : target_->KindAt(path, &found.path);
    return found;
  }

  void ApplyFile(const EntryPlan& plan, EntryReport* report) {
    report->flattened = plan.flattened;
    const Found existing = Find(plan.path);
    report->path = existing.path;
    report->replacesRunningProgram =
        !target_->programPath().empty() && SamePath(existing.path, target_->programPath());
    if (existing.kind == PathKind::kFolder) {
      report->outcome = EntryOutcome::kFolderInTheWay;
      report->blocker = existing.entry;
      return;
    }
    // Said of a file that fails too: it is the file that stays as it was.
    report->replaces = existing.kind == PathKind::kOther;
    report->replaced = existing.entry;
    const std::unique_ptr<FileWriter> writer =
        target_->WriteFile(existing.path, existing.kind == PathKind::kOther, plan.mode);
    const bool whole = archive_->ReadEntryData(plan.size, writer.get());
    if (!writer->opened()) {
      report->outcome = EntryOutcome::kDataRefused;
      return;
    }
    report->bytes = writer->written();
    if (writer->failedStep() != FailedStep::kNone) {
      writer->Discard();
      Failed(writer->failedStep(), writer->error(), report);
      return;
    }
    // Data that breaks off or fails its check never takes the target's place.
    if (!whole) {
      writer->Discard();
      report->outcome = EntryOutcome::kFileDamaged;
      return;
    }
    if (!writer->Commit()) {
      Failed(writer->failedStep(), writer->error(), report);
      return;
    }
    report->outcome = EntryOutcome::kFileWritten;
    report->mode = writer->mode();
    report->replacedMode = writer->replacedMode();
    report->stamped = target_->Stamp(existing.path, plan.dosDate);
    if (ledger_ != nullptr) {
      ledger_->RecordFile(existing.path, report->index, report->bytes, report->stamped,
                          plan.dosDate);
    }
  }

  // Makes the folder and the missing folders above it, one level at a time from the root,
  // stopping at the first that cannot be made.
  void ApplyFolder(const EntryPlan& plan, EntryReport* report) {
    report->path = plan.path;
    std::wstring current = target_->root();
    const std::wstring rest = RelativePath(current, plan.path);
    std::size_t start = 0;
    while (start < rest.size()) {
      std::size_t end = rest.find(L'/', start);
      if (end == std::wstring::npos) end = rest.size();
      const std::wstring part = rest.substr(start, end - start);
      start = end + 1;
      const std::wstring joined = JoinPath(current, part);
      // Each folder on the way is named as the system resolves it: Windows drops trailing
      // dots and spaces, and a name of nothing else names no new folder at all.
      const std::wstring next = WithoutTrailingSeparator(FullPath(joined.c_str()));
      if (joined.empty() || next.size() <= current.size() ||
          !SamePath(next.substr(0, current.size()), current)) {
        report->outcome = EntryOutcome::kFolderNameRefused;
        report->blockedAt = joined;
        return;
      }
      const Found found = Find(next);
      if (found.kind == PathKind::kFolder) {
        current = found.path;
        continue;
      }
      if (found.kind == PathKind::kOther) {
        report->outcome = EntryOutcome::kFileInTheWay;
        report->blockedAt = found.path;
        report->blocker = found.entry;
        return;
      }
      if (!NameAllowed(NameOfPath(next))) {
        report->outcome = EntryOutcome::kFolderNameRefused;
        report->blockedAt = next;
        return;
      }
      SystemError error;
      if (!target_->CreateFolder(next, &error)) {
        Failed(FailedStep::kMakeFolder, error, report);
        report->blockedAt = next;
        return;
      }
      if (ledger_ != nullptr) ledger_->RecordFolder(next, report->index);
      report->foldersAdded.push_back(next);
      current = next;
    }
    report->outcome = EntryOutcome::kFolderMade;
    report->path = current;  // as the folder is spelled, where names ignore case
  }

  static void Failed(FailedStep step, const SystemError& error, EntryReport* report) {
    report->outcome = EntryOutcome::kFailed;
    report->failedStep = step;
    report->error = error;
  }

  Unzipper* archive_;
  ExtractionTarget* target_;
  TargetLedger* ledger_;
};

}  // namespace

PackageOutcome WalkPackage(const std::wstring& package, ExtractionTarget* target,
                           TargetLedger* ledger, const std::function<void(EntryReport&&)>& onEntry,
                           const NativeHandle* opened) {
  PackageOutcome outcome;
  Unzipper archive;
  if (!archive.OpenArchive(package.c_str(), opened)) {
    outcome.problem = opened == nullptr && QueryPathKind(package.c_str()) == PathKind::kNothing
                          ? PackageProblem::kMissing
                          : PackageProblem::kUnreadable;
    return outcome;
  }
  if (!target->Prepare(&outcome.error)) {
    outcome.problem = PackageProblem::kTargetUnusable;
    return outcome;
  }
  outcome.declaredEntries = archive.DeclaredEntries();
  if (outcome.declaredEntries == 0 || !archive.GoToFirstEntry()) {
    outcome.problem = PackageProblem::kNoEntries;
    return outcome;
  }
  Walk walk(&archive, target, ledger);
  do {
    EntryReport report = walk.ApplyCurrentEntry(++outcome.walkedEntries);
    if (onEntry) onEntry(std::move(report));
  } while (archive.GoToNextEntry());
  return outcome;
}
