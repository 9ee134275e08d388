/*
 * Builds the check's findings as one JSON object by appending to a single string in a fixed order
 * of fields. ReportAsJson goes from the package and its signature through entries, files, folders
 * and kept files to the summary, and leaves the transaction to TransactionPlanAsJson. The result
 * nodes are walked twice, once for files and once for folders. Commas and brackets are placed by
 * hand, so a field that is added or moved has to keep them balanced.
 */
#include "check/report_json.h"

#include "core/os/paths.h"
#include "core/path/path_text.h"
#include "core/report/entry_json.h"
#include "core/report/json_text.h"
#include "core/report/release_json.h"
#include "core/report/report_words.h"
#include "core/report/signature_json.h"

namespace updater {

namespace {

// The comma goes before an item, not after it, and the first has none, so an empty list gives [].
std::wstring JsonList(const std::vector<std::wstring>& items) {
  std::wstring out = L"[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += L",";
    out += JsonString(items[i]);
  }
  return out + L"]";
}

// What the transaction of a package that names its release will do; null for any other package.
std::wstring TransactionPlanAsJson(const PackageReport& report) {
  if (!report.transaction) return L"null";
  std::wstring out = L"{\"places\":" + JsonList(report.plan.places);
  out += L",\"removes\":" + JsonList(report.plan.removes);
  out += L",\"folders_made\":" + JsonList(report.plan.foldersMade);
  out += L",\"folders_removed\":" + JsonList(report.plan.foldersRemoved);
  out += L",\"room_needed\":" + JsonNumber(report.roomNeeded);
  // Unknown free room is null, which a reader can tell apart from the 0 of a full volume.
  out +=
      L",\"room_free\":" + (report.roomKnown ? JsonNumber(report.roomFree) : std::wstring(L"null"));
  return out + L"}";
}

}  // namespace

std::wstring ReportAsJson(const PackageReport& report, const PackageSummary& summary,
                          const wchar_t* platform) {
  std::wstring out = L"{\"platform\":" + JsonString(platform);
  out += L",\"package\":" + JsonString(report.package);
  out += L",\"into\":" + JsonString(report.target);
  out += L",\"into_given\":" + JsonBool(report.intoGiven);
  out += L",\"usable\":" + JsonBool(report.usable);
  // No comma is added here, so ProblemAsJson has to begin its text with one. For a usable package
  // it gets empty strings and report.problem is not looked at.
  out += ProblemAsJson(report.usable ? L"" : ProblemName(report.problem),
                       report.usable ? L"" : ProblemText(report.problem));
  out += L",\"signature\":" + SignatureAsJson(report.key, report.signature);
  out += L",\"release\":" + ReleaseCheckAsJson(report.release);
  out += L",\"exit_code\":" + JsonNumber(static_cast<std::uint64_t>(ExitCodeOf(report, summary)));
  out += L",\"entries\":[";
  for (std::size_t i = 0; i < report.entries.size(); ++i) {
    if (i > 0) out += L",";
    out += EntryAsJson(report.target, report.entries[i]);
  }
  out += L"],\"files\":[";
  // Folders are skipped below, so the index cannot say whether a comma is due: with a folder at 0,
  // the file at 1 is the first one written.
  bool first = true;
  for (const LedgerNode& node : report.result) {
    if (node.kind != PathKind::kOther) continue;
    if (!first) out += L",";
    first = false;
    out += L"{\"name\":" + JsonPathBelow(report.target, node.path);
    out += L",\"entry\":" + JsonNumber(node.entry);
    out += L",\"bytes\":" + JsonNumber(node.bytes);
    out += L",\"stamped\":" + JsonBool(node.stamped);
    out += L",\"time\":" + JsonTime(node.stamped, node.dosDate);
    out += L",\"entries\":[";
    for (std::size_t i = 0; i < node.writers.size(); ++i) {
      if (i > 0) out += L",";
      out += JsonNumber(node.writers[i]);
    }
    out += L"]}";
  }
  out += L"],\"folders\":[";
  first = true;
  for (const LedgerNode& node : report.result) {
    if (node.kind != PathKind::kFolder) continue;
    if (!first) out += L",";
    first = false;
    out += JsonPathBelow(report.target, node.path);
  }
  out += L"],\"kept\":[";
  for (std::size_t i = 0; i < report.kept.size(); ++i) {
    if (i > 0) out += L",";
    out += JsonString(report.kept[i]);
  }
  out += L"],\"transaction\":" + TransactionPlanAsJson(report);
  out += L",\"summary\":{\"entries\":" + JsonNumber(report.entries.size());
  out += L",\"declared_entries\":" + JsonNumber(report.declaredEntries);
  out += L",\"unread_entries\":" + JsonNumber(summary.unreadEntries);
  // Like ProblemAsJson, this has to bring its own leading comma.
  out += EntryCountsAsJson(CountEntries(report.entries));
  out += L",\"written_more_than_once\":[";
  for (std::size_t i = 0; i < summary.writtenTwice.size(); ++i) {
    const LedgerNode& node = *summary.writtenTwice[i];
    if (i > 0) out += L",";
    out += L"{\"name\":" + JsonPathBelow(report.target, node.path) + L",\"entries\":[";
    for (std::size_t j = 0; j < node.writers.size(); ++j) {
      if (j > 0) out += L",";
      out += JsonNumber(node.writers[j]);
    }
    // The last writer's bytes are the ones that remain: writers 1 and 3 give winner 3. back()
    // needs at least one writer.
    out += L"],\"winner\":" + JsonNumber(node.writers.back()) + L"}";
  }
  return out + L"]}}";
}

}  // namespace updater
