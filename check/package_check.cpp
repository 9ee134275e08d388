#include "check/package_check.h"

#include <algorithm>
#include <utility>

#include "updater/archive/unzipper.h"
#include "updater/platform.h"

namespace {

// Counts the data instead of writing it.
class CountingSink final : public EntryDataSink {
 public:
  bool Open() override {
    opened_ = true;
    return true;
  }
  bool Write(const char* /*bytes*/, std::size_t size) override {
    count_ += size;
    return true;
  }
  bool opened() const { return opened_; }
  std::uint64_t count() const { return count_; }

 private:
  bool opened_ = false;
  std::uint64_t count_ = 0;
};

void CheckFileEntry(Unzipper* unzipper, TargetSimulation* target, const EntryPlan& plan,
                    EntryReport* entry) {
  entry->flattened = plan.flattened;
  const SimulatedNode existing = target->Find(plan.path);
  entry->path = existing.kind == PathKind::kNothing ? plan.path : existing.path;
  if (existing.kind == PathKind::kFolder) {
    entry->outcome = EntryOutcome::kFolderInTheWay;
    entry->blocker = existing.entry;
    return;
  }
  CountingSink sink;
  const bool whole = unzipper->ReadEntryData(plan.size, &sink);
  if (!sink.opened()) {
    entry->outcome = EntryOutcome::kDataRefused;
    return;
  }
  entry->replaces = existing.kind == PathKind::kOther;
  entry->replaced = existing.entry;
  entry->bytes = sink.count();
  LocalMoment moment;
  entry->stamped = whole && DecodeDosDateTime(plan.dosDate, &moment);
  entry->outcome = whole ? EntryOutcome::kFileWritten : EntryOutcome::kFileDamaged;
  target->WriteFile(entry->path, entry->index, entry->bytes, entry->stamped, plan.dosDate);
}

void CheckFolderEntry(TargetSimulation* target, const EntryPlan& plan, EntryReport* entry) {
  entry->path = plan.path;
  FolderOutcome made = target->MakeFolder(plan.path, entry->index);
  entry->foldersAdded = std::move(made.added);
  if (made.made) {
    entry->outcome = EntryOutcome::kFolderMade;
    if (!entry->foldersAdded.empty()) entry->path = entry->foldersAdded.back();
    return;
  }
  entry->outcome =
      made.refusedName ? EntryOutcome::kFolderNameRefused : EntryOutcome::kFileInTheWay;
  entry->blockedAt = made.blockedAt;
  entry->blocker = made.blocker;
}

}  // namespace

PackageReport CheckPackage(const std::wstring& package, const std::wstring& target, bool intoGiven,
                           std::function<PathKind(const std::wstring&)> before) {
  PackageReport report;
  report.package = FullPath(package.c_str());
  report.target = target;
  report.intoGiven = intoGiven;
  Unzipper unzipper;
  if (!unzipper.OpenArchive(package.c_str())) {
    report.problem = QueryPathKind(package.c_str()) == PathKind::kNothing
                         ? L"the package does not exist"
                         : L"the package is not a zip archive that can be read";
    return report;
  }
  if (!unzipper.HasEntries() || !unzipper.GoToFirstEntry()) {
    report.problem = L"the package holds no entries";
    return report;
  }
  report.usable = true;
  TargetSimulation simulation(target, std::move(before));
  do {
    EntryReport entry;
    entry.index = report.entries.size() + 1;
    const EntryPlan plan = unzipper.PlanEntry(simulation.root().c_str());
    entry.name = plan.name;
    entry.size = plan.size;
    entry.dosDate = plan.dosDate;
    entry.reason = plan.reason;
    switch (plan.action) {
      case EntryAction::kWriteFile:
        CheckFileEntry(&unzipper, &simulation, plan, &entry);
        break;
      case EntryAction::kMakeFolder:
        CheckFolderEntry(&simulation, plan, &entry);
        break;
      case EntryAction::kSkip:
        entry.outcome = EntryOutcome::kSkipped;
        break;
    }
    report.entries.push_back(std::move(entry));
  } while (unzipper.GoToNextEntry());
  report.result = simulation.nodes();
  return report;
}

void NoteKeptFiles(const std::vector<std::wstring>& installedNames, PackageReport* report) {
  std::wstring prefix = report->target;
  if (prefix.empty() || prefix.back() != kPathSeparator) prefix.push_back(kPathSeparator);
  for (const std::wstring& name : installedNames) {
    const std::wstring path = prefix + name;
    const bool written =
        std::any_of(report->result.begin(), report->result.end(), [&path](const SimulatedNode& n) {
          return n.kind == PathKind::kOther && SamePath(n.path, path);
        });
    if (!written) report->kept.push_back(name);
  }
  std::sort(report->kept.begin(), report->kept.end());
}

PackageSummary Summarize(const PackageReport& report) {
  PackageSummary summary;
  for (const EntryReport& entry : report.entries) {
    summary.bytesWritten += entry.bytes;
    summary.foldersMade += entry.foldersAdded.size();
    switch (entry.outcome) {
      case EntryOutcome::kFileWritten:
        ++summary.filesWritten;
        if (entry.flattened) ++summary.flattened;
        if (!entry.stamped) ++summary.unstamped;
        break;
      case EntryOutcome::kFolderMade:
        break;
      default:
        ++summary.skipped;
        break;
    }
  }
  for (const SimulatedNode& node : report.result) {
    if (node.writers.size() > 1) summary.writtenTwice.push_back(&node);
  }
  return summary;
}

int ExitCodeOf(const PackageReport& report, const PackageSummary& summary) {
  if (!report.usable) return 2;
  return summary.skipped == 0 && summary.writtenTwice.empty() ? 0 : 1;
}
