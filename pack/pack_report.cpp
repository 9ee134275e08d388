/*
 * Turns a finished PackReport into words, either as lines for people or as one JSON object; it
 * only builds strings and prints nothing. Both forms take their counts from SummarizePack, so they
 * agree on the numbers. The text form returns early when the release was refused or the work
 * failed, while the JSON form runs straight through and marks what is absent with null or an empty
 * array. The helpers in the unnamed namespace map enum values to words: short codes for JSON,
 * phrases for the text lines.
 */
#include "pack/pack_report.h"

#include "core/release/release_record.h"
#include "core/report/entry_json.h"
#include "core/report/json_text.h"
#include "core/report/release_json.h"
#include "core/report/report_words.h"
#include "core/support/utf8.h"

namespace updater {

namespace {

// The code that PackAsJson writes as "reason" in refused[], so changing a string here changes the
// JSON document. RefusalText holds the matching phrase for people, and a new Refusal needs a case
// in both. A value with no case falls through to the empty string.
const wchar_t* RefusalName(Refusal reason) {
  switch (reason) {
    case Refusal::kInSubfolder:
      return L"in_subfolder";
    case Refusal::kSameName:
      return L"same_name";
    case Refusal::kRenamed:
      return L"renamed";
    case Refusal::kUnsafeName:
      return L"unsafe_name";
    case Refusal::kRefusedName:
      return L"refused_name";
    case Refusal::kNameTooLong:
      return L"name_too_long";
    case Refusal::kPathTooLong:
      return L"path_too_long";
    case Refusal::kNotUtf8:
      return L"not_utf8";
    case Refusal::kTemporaryName:
      return L"temporary_name";
    case Refusal::kTimeOutOfRange:
      return L"time_out_of_range";
    case Refusal::kFolderInstalled:
      return L"folder_installed";
    case Refusal::kFileInstalled:
      return L"file_installed";
    case Refusal::kNothingToPack:
      return L"nothing_to_pack";
  }
  return L"";
}

// Finishes a line that PackAsText has begun with the refused name, hence the lower case and the
// missing full stop. Only kSameName and kRenamed read item.other: with other set to "a.txt",
// kRenamed gives: the updater writes it as "a.txt".
std::wstring RefusalText(const RefusedItem& item) {
  switch (item.reason) {
    case Refusal::kInSubfolder:
      return L"a file inside a folder: the updater writes every file into its top folder; move "
             L"it to the release's top folder (where the application must then look for it), "
             L"leave it out, or pack with --release, whose packages keep their folders";
    case Refusal::kSameName:
      return L"one name with \"" + item.other + L"\" on this platform";
    case Refusal::kRenamed:
      return L"the updater writes it as \"" + item.other + L"\"";
    case Refusal::kUnsafeName:
      return L"a name that names no file in the folder on this platform";
    case Refusal::kRefusedName:
      return L"a name the file system refuses";
    case Refusal::kNameTooLong:
      return L"a name longer than the updater reads (259 bytes)";
    case Refusal::kPathTooLong:
      return L"a path longer than this platform allows";
    case Refusal::kNotUtf8:
      return L"a name that is not UTF-8, which the updater reads names as";
    case Refusal::kTemporaryName:
      return L"named like the updater's temporary files, which it removes";
    case Refusal::kTimeOutOfRange:
      return L"a time that a zip entry cannot carry (1980 to 2107)";
    case Refusal::kFolderInstalled:
      return L"a folder of this name in the installed release: the updater never replaces a "
             L"folder";
    case Refusal::kFileInstalled:
      return L"a file of this name in the installed release: the updater never replaces a "
             L"file with a folder";
    case Refusal::kNothingToPack:
      return L"the new release holds nothing the installed one lacks, and the updater cannot use "
             L"a package of no entries";
  }
  return L"";
}

// The JSON word for a change. PackAsText spells these words out in its own switch and
// SummarizePack counts in a third, so a new FileChange has to be added in all three.
const wchar_t* ChangeName(FileChange change) {
  switch (change) {
    case FileChange::kAdded:
      return L"added";
    case FileChange::kChanged:
      return L"changed";
    case FileChange::kSame:
      return L"same";
    case FileChange::kRemoved:
      return L"removed";
  }
  return L"";
}

std::wstring Count(std::uint64_t n) { return std::to_wstring(n); }

// Joins what failed, the path and the system's account with colons, skipping an empty path and an
// error code of 0. For example, failure "cannot write", path "/out/p.zip" and error 28 "disk full"
// give: Failed: cannot write: /out/p.zip: disk full (28).
std::wstring FailureLine(const PackReport& report) {
  std::wstring line = L"Failed: " + report.failure;
  if (!report.failurePath.empty()) line += L": " + report.failurePath;
  if (report.error.code != 0) {
    line += L": " + report.error.message + L" (" + Count(report.error.code) + L")";
  }
  return line;
}

}  // namespace

// Recounts the plan on each call and keeps nothing between calls. An empty plan gives all zeros.
PackSummary SummarizePack(const ReleasePlan& plan) {
  PackSummary summary;
  for (const ReleaseFile& file : plan.files) {
    switch (file.change) {
      case FileChange::kAdded:
        ++summary.added;
        break;
      case FileChange::kChanged:
        ++summary.changed;
        break;
      case FileChange::kSame:
        ++summary.same;
        break;
      case FileChange::kRemoved:
        ++summary.removed;
        break;
    }
    // Adds the file's full size even when it travels as a patch. A packed file of 100 bytes and a
    // packed one of 50 bytes with a 10-byte patch add up to 150, not 110.
    if (plan.packs(file)) summary.bytesPacked += file.size;
  }
  return summary;
}

// Builds the lines in reading order and has four ways out: a refused release, a failure with
// nothing planned, a failure after the file list, and success with the proof and digest lines.
std::vector<std::wstring> PackAsText(const PackReport& report) {
  const ReleasePlan& plan = report.plan;
  std::vector<std::wstring> lines;
  lines.push_back(L"Release: " + plan.release);
  if (!plan.installed.empty()) lines.push_back(L"Since: " + plan.installed);
  // An empty releaseVersion means there is no record to mention. With versions "2.0" and "1.9" the
  // line ends: names release 2.0, to be applied over release 1.9. Without a sinceVersion it stops
  // after 2.0.
  if (!plan.releaseVersion.empty()) {
    lines.push_back(L"Release record: " + std::wstring(kReleaseFileName) + L" names release " +
                    Utf8ToWide(plan.releaseVersion.c_str()) +
                    (plan.sinceVersion.empty() ? std::wstring()
                                               : L", to be applied over release " +
                                                     Utf8ToWide(plan.sinceVersion.c_str())));
  }
  lines.push_back(L"Package: " + report.package);
  // Refusals come before everything else: the lines end here, so neither the file list nor a
  // failure is shown. The total counts the entries of the list, which is why it speaks of reasons
  // and not of files.
  if (!plan.refusals.empty()) {
    for (const RefusedItem& item : plan.refusals) {
      lines.push_back(L"refused \"" + item.name + L"\": " + RefusalText(item));
    }
    lines.push_back(L"Refused: " + Count(plan.refusals.size()) +
                    (plan.refusals.size() == 1 ? L" reason" : L" reasons") +
                    L"; no package written.");
    return lines;
  }
  // With no files and no folders in the plan, the list would be empty and the summary all zeros,
  // so the failure stands alone. A failure that comes with a filled plan is told further down,
  // after the list it belongs to.
  if (!report.failure.empty() && plan.files.empty() && plan.folders.empty()) {
    lines.push_back(FailureLine(report));
    return lines;
  }
  for (const std::wstring& folder : plan.folders) lines.push_back(L"folder " + folder + L"/");
  for (const ReleaseFile& file : plan.files) {
    switch (file.change) {
      case FileChange::kAdded:
        lines.push_back(L"added " + file.name + L" (" + Count(file.size) + L" bytes)");
        break;
      case FileChange::kChanged:
        // The first number is the whole file's size; the patch size follows only for a patched
        // file, as in: changed app.bin (5000 bytes, shipped as a patch of 300 bytes against the
        // installed file).
        lines.push_back(L"changed " + file.name + L" (" + Count(file.size) + L" bytes" +
                        (file.patched ? L", shipped as a patch of " + Count(file.patchBytes) +
                                            L" bytes against the installed file"
                                      : std::wstring()) +
                        L")");
        break;
      case FileChange::kSame:
        lines.push_back(L"same " + file.name + L": left out");
        break;
      case FileChange::kRemoved:
        lines.push_back(
            plan.deletesRemoved
                ? L"removed " + file.name + L": deleted where the installed record lists it"
                : L"removed " + file.name + L": stays installed (the updater never deletes)");
        break;
    }
  }
  const PackSummary summary = SummarizePack(plan);
  // The packed files are the added and the changed ones. With 2 added, 3 changed, 10 same and 1
  // removed, the line says 5 files. The wording for removed files follows deletesRemoved, as in
  // the list above.
  lines.push_back(
      L"Summary: " + Count(summary.added) + L" added, " + Count(summary.changed) + L" changed, " +
      Count(summary.same) + L" same and left out, " + Count(summary.removed) +
      (plan.deletesRemoved ? L" removed; " : L" removed but staying installed; ") +
      Count(summary.added + summary.changed) + L" files (" + Count(summary.bytesPacked) +
      L" bytes) and " + Count(plan.folders.size()) + L" folders packed");
  // These come before the failure check so that they are shown whether or not a failure line
  // follows.
  for (const std::wstring& difference : report.proof.differences) {
    lines.push_back(L"proof: " + difference);
  }
  if (!report.failure.empty()) {
    lines.push_back(FailureLine(report));
    return lines;
  }
  // Reached only with an empty report.failure; the differences are not consulted here, so the
  // caller has to set failure when the proof finds some. The count leaves out removed files, which
  // the new release does not hold: 2 added, 3 changed and 10 same make 15.
  lines.push_back(
      L"Proof: the updater's walk over " +
      (plan.installed.empty() ? std::wstring(L"an empty folder") : L"a copy of " + plan.installed) +
      L" leaves the new release's " + Count(summary.added + summary.changed + summary.same) +
      L" files with their bytes and times");
  lines.push_back(L"Package: " + report.package + L", " + Count(report.size) + L" bytes, SHA-256 " +
                  report.sha256);
  return lines;
}

// Assembles the document by hand, in a fixed key order. Text values go through JsonString, which
// supplies their quotes, and each array loop writes its comma before every element but the first,
// so an empty list comes out as [].
std::wstring PackAsJson(const PackReport& report, const wchar_t* platform) {
  const ReleasePlan& plan = report.plan;
  const PackSummary summary = SummarizePack(plan);
  std::wstring out = L"{\"platform\":" + JsonString(platform);
  out += L",\"release\":" + JsonString(plan.release);
  out += L",\"since\":" + (plan.installed.empty() ? L"null" : JsonString(plan.installed));
  // A ReleaseState filled from the plan, so that the record is written by the shared
  // ReleaseStateAsJson. It counts as present under the same test the text form uses, a
  // releaseVersion that is not empty.
  ReleaseState record;
  record.present = !plan.releaseVersion.empty();
  record.header.release = plan.releaseVersion;
  record.header.since = plan.sinceVersion;
  record.header.product = plan.product;
  out += L",\"release_record\":" + ReleaseStateAsJson(record);
  out += L",\"package\":" + JsonString(report.package);
  out += L",\"written\":" + JsonBool(report.written);
  out += L",\"exit_code\":" + JsonNumber(static_cast<std::uint64_t>(report.exitCode));
  out += L",\"refused\":[";
  for (std::size_t i = 0; i < plan.refusals.size(); ++i) {
    const RefusedItem& item = plan.refusals[i];
    if (i > 0) out += L",";
    out += L"{\"name\":" + JsonString(item.name) + L",\"reason\":" +
           JsonString(RefusalName(item.reason)) + L",\"other\":" +
           (item.other.empty() ? L"null" : JsonString(item.other)) + L"}";
  }
  out += L"],\"files\":[";
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    const ReleaseFile& file = plan.files[i];
    if (i > 0) out += L",";
    out += L"{\"name\":" + JsonString(file.name) + L",\"change\":" +
           JsonString(ChangeName(file.change)) + L",\"bytes\":" + JsonNumber(file.size) +
           L",\"time\":" + JsonTime(plan.packs(file), file.dosDate) + L",\"installed_name\":" +
           (file.installedName.empty() ? L"null" : JsonString(file.installedName)) +
           // Only a file shipped as a patch says so: other documents read as they always have.
           (file.patched ? L",\"patch_bytes\":" + JsonNumber(file.patchBytes) : std::wstring()) +
           L"}";
  }
  out += L"],\"folders\":[";
  for (std::size_t i = 0; i < plan.folders.size(); ++i) {
    if (i > 0) out += L",";
    out += JsonString(plan.folders[i]);
  }
  out += L"],\"entries\":[";
  // These come from the proof's walk over the package, whereas files[] comes from the plan. The
  // array is empty when the proof holds no entries.
  for (std::size_t i = 0; i < report.proof.entries.size(); ++i) {
    if (i > 0) out += L",";
    out += EntryAsJson(plan.target, report.proof.entries[i]);
  }
  out += L"],\"differences\":[";
  for (std::size_t i = 0; i < report.proof.differences.size(); ++i) {
    if (i > 0) out += L",";
    out += JsonString(report.proof.differences[i]);
  }
  out += L"],\"summary\":{\"added\":" + JsonNumber(summary.added);
  out += L",\"changed\":" + JsonNumber(summary.changed);
  out += L",\"same\":" + JsonNumber(summary.same);
  out += L",\"removed\":" + JsonNumber(summary.removed);
  out += L",\"folders\":" + JsonNumber(plan.folders.size());
  out += L",\"refused\":" + JsonNumber(plan.refusals.size());
  // Counts the packed files, not the length of files[]. With 2 added, 3 changed, 10 same and 1
  // removed, files[] has 16 elements and this number is 5.
  out += L",\"files\":" + JsonNumber(summary.added + summary.changed);
  out += L",\"bytes\":" + JsonNumber(summary.bytesPacked) + L"}";
  // Size and digest are null until the package is in place, so the defaults of 0 and an empty
  // string cannot be taken for a real result.
  out += L",\"size\":" + (report.written ? JsonNumber(report.size) : L"null");
  out += L",\"sha256\":" + (report.written ? JsonString(report.sha256) : L"null");
  // A refusal leaves report.problem empty, so it gets the code "refused" here. When a problem is
  // set as well, that problem wins, unlike in the text form, where refusals come first; refused[]
  // still lists them.
  const bool refused = !plan.refusals.empty() && report.problem.empty();
  out += ProblemAsJson(
      refused ? std::wstring(L"refused") : report.problem,
      refused ? std::wstring(L"the release is refused: see refused[]") : report.failure);
  out += L",\"path\":" + (report.failurePath.empty() ? L"null" : JsonString(report.failurePath));
  out += L",\"error\":" + JsonError(report.error);
  return out + L"}";
}

}  // namespace updater
