/*
 * Works out what a package would do to a target folder and condenses that into counts and an exit
 * code. CheckPackage walks the package over a simulated target, collecting a report per entry and
 * a ledger of what the entries leave, and adds a plan and the room needed when the package lands
 * as a transaction. NoteKeptFiles and Summarize read that ledger result, so they come after it,
 * and the report must outlive the summary that points into it.
 */
#include "check/package_check.h"

#include "core/report/report_words.h"

#include <algorithm>
#include <utility>

#include "core/extraction/target_simulation.h"
#include "core/os/files.h"
#include "core/os/paths.h"
#include "core/path/path_text.h"
#include "core/support/folder_listing.h"

namespace updater {

PackageReport CheckPackage(const std::wstring& package, const std::wstring& target, bool intoGiven,
                           InstalledLookup before, const ReleaseState* installed) {
  PackageReport report;
  report.package = FullPath(package.c_str());
  report.target = target;
  report.intoGiven = intoGiven;
  TargetSimulation simulation(target, UpdaterPathIn(target), std::move(before));
  // An installed folder holds the bases of the package's patches: they are weighed and applied.
  if (intoGiven) simulation.ReadInstalledFiles();
  TargetLedger ledger;
  // Entries arrive in the order they are applied, which can differ from the archive's, so
  // EntryReport::index and not the place in the vector names an entry.
  const PackageOutcome outcome = WalkPackage(
      package, &simulation, &ledger,
      [&report](EntryReport&& entry) { report.entries.push_back(std::move(entry)); }, nullptr,
      installed);
  report.release = outcome.release;
  report.usable = outcome.usable();
  report.problem = outcome.problem;
  report.declaredEntries = outcome.declaredEntries;
  report.result = ledger.nodes();
  // A package that is not usable gets no plan and no room figures, even if it keeps its folders.
  report.transaction = outcome.keptFolders && outcome.usable();
  if (report.transaction) {
    std::vector<std::wstring> landing;
    std::vector<std::wstring> folders;
    // The ledger mixes both kinds, while the plan wants them apart: a written app.exe goes to
    // `landing`, a made docs folder to `folders`.
    for (const LedgerNode& node : report.result) {
      if (node.kind == PathKind::kOther) {
        landing.push_back(node.path);
      } else if (node.kind == PathKind::kFolder) {
        folders.push_back(node.path);
      }
    }
    report.roomNeeded =
        TransactionRoom(package, nullptr) + PatchResultBytes(report.release.package);
    report.plan = PlanTransaction(target, UpdaterPathIn(target), landing, folders,
                                  outcome.release.installed.files, outcome.release.package.files);
    // The folder may not exist yet: the room is that of the nearest folder above it that does.
    std::wstring existing = target;
    // If /opt/app/new and /opt/app are missing and /opt exists, the path shrinks twice and stops
    // at /opt. When the only separator left is the first character, the path becomes empty, which
    // ends the loop and leaves roomKnown false.
    while (!existing.empty() && QueryPathKind(existing.c_str()) != PathKind::kFolder) {
      const std::size_t separator = existing.rfind(kPathSeparator);
      existing = separator == std::wstring::npos || separator == 0 ? std::wstring()
                                                                   : existing.substr(0, separator);
    }
    report.roomKnown = !existing.empty() && FreeSpaceIn(existing.c_str(), &report.roomFree);
  }
  return report;
}

PackageReport CheckPackage(const std::wstring& package, const std::wstring& target, bool intoGiven,
                           std::function<PathKind(const std::wstring&)> before,
                           const ReleaseState* installed) {
  // Wraps the plain lookup in one that accepts the spelling argument and leaves it untouched.
  return CheckPackage(
      package, target, intoGiven,
      [before = std::move(before)](const std::wstring& path, std::wstring*) {
        return before(path);
      },
      installed);
}

void NoteKeptFiles(const std::vector<std::wstring>& installedNames, PackageReport* report) {
  for (const std::wstring& name : installedNames) {
    const std::wstring path = JoinPath(report->target, name);
    // Compares where files land, not how entries are named: an entry bin/App.exe that lands as
    // App.exe means the installed App.exe is not kept. A folder made at that path does not count
    // as writing the file.
    const bool written =
        std::any_of(report->result.begin(), report->result.end(), [&path](const LedgerNode& n) {
          return n.kind == PathKind::kOther && SamePath(n.path, path);
        });
    if (!written) report->kept.push_back(name);
  }
  // Makes the report independent of the order in which the names were listed.
  std::sort(report->kept.begin(), report->kept.end());
}

PackageSummary Summarize(const PackageReport& report) {
  PackageSummary summary;
  // Assigns the counted base part only; the summary's own fields are filled below.
  static_cast<EntryCounts&>(summary) = CountEntries(report.entries);
  // The comparison guards an unsigned subtraction: 5 declared and 3 walked give 2 unread, but 3
  // declared and 5 walked would wrap to a huge number.
  if (report.usable && report.declaredEntries > report.entries.size()) {
    summary.unreadEntries =
        static_cast<std::size_t>(report.declaredEntries - report.entries.size());
  }
  for (const LedgerNode& node : report.result) {
    if (node.writers.size() > 1) summary.writtenTwice.push_back(&node);
  }
  return summary;
}

bool SignatureRefused(const PackageReport& report) {
  // A present key without any signature record counts as refused, so a check that did not run
  // cannot pass for one that held.
  return report.key.present &&
         (report.signature.empty() || report.signature[0].outcome != SignedOutcome::kVerified);
}

int ExitCodeOf(const PackageReport& report, const PackageSummary& summary) {
  // Both problems come with usable false, so they have to be tested before the line that returns
  // 2.
  if (report.problem == PackageProblem::kReleaseRefused ||
      report.problem == PackageProblem::kUpdaterFile) {
    return 1;
  }
  if (!report.usable) return 2;
  if (SignatureRefused(report)) return 1;
  // Without room for its staged files, a release that lands whole does not land at all.
  if (report.transaction && report.roomKnown && report.roomFree < report.roomNeeded) return 1;
  // Two flattened files with nothing else amiss exit 0 without strict and 1 with it.
  const bool flattened = report.strict && summary.flattened > 0;
  return summary.skipped == 0 && !flattened && summary.unreadEntries == 0 &&
                 summary.writtenTwice.empty()
             ? 0
             : 1;
}

}  // namespace updater
