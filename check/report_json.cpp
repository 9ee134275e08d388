#include "check/report_json.h"

#include "check/json_text.h"
#include "check/report_words.h"
#include "updater/extraction/entry_path.h"

namespace {

std::wstring Number(std::uint64_t value) { return std::to_wstring(value); }

std::wstring Bool(bool value) { return value ? L"true" : L"false"; }

// The entry's date as text, or null when it is not used (or invalid).
std::wstring TimeOrNull(bool used, DosDateTime dosDate) {
  const std::wstring text = used ? DosTimeText(dosDate) : std::wstring();
  return text.empty() ? std::wstring(L"null") : JsonString(text);
}

// `path` relative to the target, '/' between parts, or null when there is none.
std::wstring RelativeOrNull(const PackageReport& report, const std::wstring& path) {
  if (path.empty()) return L"null";
  return JsonString(RelativePath(report.target, path));
}

std::wstring EntryObject(const PackageReport& report, const EntryReport& entry) {
  const bool file = entry.outcome == EntryOutcome::kFileWritten;
  std::wstring out = L"{\"index\":" + Number(entry.index);
  out += L",\"name\":" + JsonString(entry.name);
  out += L",\"outcome\":" + JsonString(OutcomeName(entry.outcome));
  const std::wstring reason = ReasonName(entry.reason);
  out += L",\"reason\":" + (reason.empty() ? std::wstring(L"null") : JsonString(reason));
  out += L",\"method\":" + Number(entry.method);
  out += L",\"path\":" + RelativeOrNull(report, entry.path);
  out += L",\"size\":" + Number(entry.size);
  out += L",\"bytes\":" + Number(entry.bytes);
  out += L",\"stamped\":" + Bool(entry.stamped);
  out += L",\"time\":" + TimeOrNull(true, entry.dosDate);
  out += L",\"flattened\":" + Bool(entry.flattened);
  out += L",\"replaces\":";
  if (!file || !entry.replaces) {
    out += L"null";
  } else {
    out += entry.replaced == kInstalled ? std::wstring(L"\"installed\"") : Number(entry.replaced);
  }
  out += L",\"folders_made\":[";
  for (std::size_t i = 0; i < entry.foldersAdded.size(); ++i) {
    if (i > 0) out += L",";
    out += RelativeOrNull(report, entry.foldersAdded[i]);
  }
  out += L"],\"blocked_at\":" + RelativeOrNull(report, entry.blockedAt);
  const bool blocked = entry.outcome == EntryOutcome::kFolderInTheWay ||
                       entry.outcome == EntryOutcome::kFileInTheWay;
  out +=
      L",\"blocked_by\":" + (blocked ? (entry.blocker == kInstalled ? std::wstring(L"\"installed\"")
                                                                    : Number(entry.blocker))
                                     : std::wstring(L"null"));
  out += L",\"replaces_updater\":" + Bool(entry.replacesRunningProgram);
  const std::wstring step = FailedStepName(entry.failedStep);
  out += L",\"step\":" + (step.empty() ? std::wstring(L"null") : JsonString(step));
  out += L",\"error\":" + ErrorOrNull(entry.error);
  return out + L"}";
}

}  // namespace

std::wstring ErrorOrNull(const SystemError& error) {
  if (error.code == 0) return L"null";
  return L"{\"code\":" + Number(error.code) + L",\"message\":" + JsonString(error.message) + L"}";
}

std::wstring EntriesAsJson(const std::wstring& target, const std::vector<EntryReport>& entries) {
  PackageReport report;
  report.target = target;
  std::wstring out = L"[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += L",";
    out += EntryObject(report, entries[i]);
  }
  return out + L"]";
}

std::wstring ReportAsJson(const PackageReport& report, const PackageSummary& summary,
                          const wchar_t* platform) {
  std::wstring out = L"{\"platform\":" + JsonString(platform);
  out += L",\"package\":" + JsonString(report.package);
  out += L",\"into\":" + JsonString(report.target);
  out += L",\"into_given\":" + Bool(report.intoGiven);
  out += L",\"usable\":" + Bool(report.usable);
  out += L",\"problem\":" +
         (report.usable ? std::wstring(L"null") : JsonString(ProblemText(report.problem)));
  out += L",\"exit_code\":" + Number(static_cast<std::uint64_t>(ExitCodeOf(report, summary)));
  out += L",\"entries\":[";
  for (std::size_t i = 0; i < report.entries.size(); ++i) {
    if (i > 0) out += L",";
    out += EntryObject(report, report.entries[i]);
  }
  out += L"],\"files\":[";
  bool first = true;
  for (const LedgerNode& node : report.result) {
    if (node.kind != PathKind::kOther) continue;
    if (!first) out += L",";
    first = false;
    out += L"{\"path\":" + RelativeOrNull(report, node.path);
    out += L",\"entry\":" + Number(node.entry);
    out += L",\"bytes\":" + Number(node.bytes);
    out += L",\"stamped\":" + Bool(node.stamped);
    out += L",\"time\":" + TimeOrNull(node.stamped, node.dosDate);
    out += L",\"entries\":[";
    for (std::size_t i = 0; i < node.writers.size(); ++i) {
      if (i > 0) out += L",";
      out += Number(node.writers[i]);
    }
    out += L"]}";
  }
  out += L"],\"folders\":[";
  first = true;
  for (const LedgerNode& node : report.result) {
    if (node.kind != PathKind::kFolder) continue;
    if (!first) out += L",";
    first = false;
    out += RelativeOrNull(report, node.path);
  }
  out += L"],\"kept\":[";
  for (std::size_t i = 0; i < report.kept.size(); ++i) {
    if (i > 0) out += L",";
    out += JsonString(report.kept[i]);
  }
  out += L"],\"summary\":{\"entries\":" + Number(report.entries.size());
  out += L",\"declared_entries\":" + Number(report.declaredEntries);
  out += L",\"unread_entries\":" + Number(summary.unreadEntries);
  out += L",\"files_written\":" + Number(summary.filesWritten);
  out += L",\"folders_made\":" + Number(summary.foldersMade);
  out += L",\"skipped\":" + Number(summary.skipped);
  out += L",\"flattened\":" + Number(summary.flattened);
  out += L",\"unstamped\":" + Number(summary.unstamped);
  out += L",\"bytes_written\":" + Number(summary.bytesWritten);
  out += L",\"written_more_than_once\":[";
  for (std::size_t i = 0; i < summary.writtenTwice.size(); ++i) {
    const LedgerNode& node = *summary.writtenTwice[i];
    if (i > 0) out += L",";
    out += L"{\"path\":" + RelativeOrNull(report, node.path) + L",\"entries\":[";
    for (std::size_t j = 0; j < node.writers.size(); ++j) {
      if (j > 0) out += L",";
      out += Number(node.writers[j]);
    }
    out += L"],\"winner\":" + Number(node.writers.back()) + L"}";
  }
  return out + L"]}}";
}
