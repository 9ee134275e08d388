/*
 * Turns the check's findings into lines for people. ReportAsText first adds the lines about the
 * package, its signature and its release, and returns early when the release is refused or the
 * package is not usable. Otherwise it passes the entries to EntryLine, then adds totals, files
 * written more than once, kept files, the transaction and a closing verdict. EntryLine takes its
 * wording from the small helpers above it, which return parts of a sentence without a full stop.
 * Entry names and paths go through Printable on the way, because one finding must stay on one
 * line.
 */
#include "check/report_text.h"

#include <cwchar>

#include "core/archive/unzip_entry_info.h"
#include "core/extraction/file_mode.h"
#include "core/extraction/folder_target.h"
#include "core/os/paths.h"
#include "core/path/path_text.h"
#include "core/report/report_words.h"
#include "core/support/utf8.h"

namespace updater {

namespace {

// Only a count of exactly 1 takes the singular: "1 byte", but "0 bytes".
std::wstring Plural(std::uint64_t count, const wchar_t* one, const wchar_t* many) {
  return std::to_wstring(count) + L" " + (count == 1 ? one : many);
}

// `text` with control characters shown as \xNN, so that every entry keeps to its own line.
std::wstring Printable(const std::wstring& text) {
  std::wstring shown;
  for (const wchar_t c : text) {
    if (c >= L' ' && c != 0x7F) {
      shown.push_back(c);
      continue;
    }
    // A newline, 0x0A, becomes \x0a. Backslash, x, two digits and the terminator fill five of the
    // eight places.
    wchar_t escape[8];
    std::swprintf(escape, 8, L"\\x%02x", static_cast<unsigned>(c));
    shown.append(escape);
  }
  return shown;
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + Printable(text) + L"\""; }

// `path` below the target, as shown to people.
std::wstring Shown(const PackageReport& report, const std::wstring& path) {
  // The path is made relative before it is escaped, since the comparison with the target needs the
  // real characters. The target itself gives an empty string, which callers may have to replace.
  return Printable(RelativePath(report.target, path));
}

// The step the system refused, as a verb phrase.
// Who made or wrote something in the target: an earlier entry, or the installed folder.
std::wstring Origin(std::size_t entry, const wchar_t* verb) {
  // kInstalled is a marker and not an entry number, so it has to be tested before the number is
  // printed.
  if (entry == kInstalled) return L"present in the installed folder";
  return std::wstring(verb) + L" by entry " + std::to_wstring(entry);
}

// What stays at `relative` when a file entry's file is not written.
std::wstring KeptText(const std::wstring& relative, const EntryReport& entry) {
  // `relative` has already been through Shown, so it is not escaped again here. With an old file
  // from entry 2, a.txt gives "a.txt keeps the bytes and time of entry 2".
  if (!KeepsOldFile(entry)) return L"no file " + relative + L" is written";
  return relative +
         (entry.replaced == kInstalled
              ? std::wstring(L" keeps its installed bytes and time")
              : L" keeps the bytes and time of entry " + std::to_wstring(entry.replaced));
}

// A compression method by its number and, where it has one, its common name.
std::wstring MethodText(std::uint32_t method) {
  struct Named {
    std::uint32_t number;
    const wchar_t* name;
  };
  static const Named kMethods[] = {{1, L"Shrink"},     {6, L"Implode"}, {9, L"Deflate64"},
                                   {12, L"bzip2"},     {14, L"LZMA"},   {19, L"LZ77"},
                                   {93, L"Zstandard"}, {95, L"XZ"},     {96, L"JPEG"},
                                   {97, L"WavPack"},   {98, L"PPMd"},   {99, L"AES encryption"}};
  // The number is kept even beside a name, so 14 gives "LZMA (method 14)", while a number not in
  // the table, such as 10, gives just "method 10".
  std::wstring text = L"method " + std::to_wstring(method);
  for (const Named& named : kMethods) {
    if (named.number == method) return std::wstring(named.name) + L" (" + text + L")";
  }
  return text;
}

// Gives the clause that follows "SKIPPED: ". The two reasons that break share the last return, so
// kNone also reads as an unreadable record. There is no default label, so a compiler that checks
// switches over enums can point out a reason added later without a text.
std::wstring SkipText(const EntryReport& entry) {
  switch (entry.reason) {
    case SkipReason::kNone:
    case SkipReason::kUnreadableRecord:
      break;
    case SkipReason::kNameTooLong:
      return L"its stored name is longer than " + std::to_wstring(kMaxEntryNameBytes) + L" bytes";
    case SkipReason::kPathTooLong:
      // The limit shown is one below the capacity: a capacity of 260 would read as 259 characters.
      return L"its target path would be longer than " + std::to_wstring(kPathCapacity - 1) +
             L" characters";
    case SkipReason::kUnsafeFolder:
      return L"the folder lies outside the target folder";
    case SkipReason::kUnsafeName:
      return L"its name names no file in the folder (empty, \".\", \"..\", a device name, or "
             L"one the system resolves elsewhere)";
    case SkipReason::kMethod:
      return L"compressed with " + MethodText(entry.method) +
             L", which the updater does not read (only stored or deflated)";
    case SkipReason::kEncrypted:
      return L"encrypted";
    case SkipReason::kRefusedName:
      return L"the file system refuses its name (too long, or characters it does not allow)";
    case SkipReason::kUnmarkedFolder:
      return L"a folder entry not marked as a folder (its name ends with a separator, but the "
             L"zip tool left out the folder attribute): no folder is made";
  }
  return L"its record cannot be read";
}

// Builds the whole line for one entry. A case that returns has said everything; a case that breaks
// goes on to the end, where folders made before the failure are added. A new outcome has to choose
// between the two.
std::wstring EntryLine(const PackageReport& report, const EntryReport& entry) {
  const std::wstring relative = Shown(report, entry.path);
  std::wstring line = L"entry " + std::to_wstring(entry.index) + L" " + Quoted(entry.name) + L": ";
  switch (entry.outcome) {
    case EntryOutcome::kFileWritten:
      // Nothing is written in this case, so the line ends here, without the notes on mode,
      // replacement and time stamp that follow for a real write.
      if (entry.inPlace) {
        return line + L"keeps " + relative + L" (" + Plural(entry.bytes, L"byte", L"bytes") +
               L"): the installed file is the patch's result already, left as it is";
      }
      line += L"writes " + relative + L" (" + Plural(entry.bytes, L"byte", L"bytes");
      // The mode shows where it is not the ordinary one (an executable, say) or changes.
      if (entry.mode.present) {
        // Both modes must be known before they can differ. With no replaced mode `changes` is
        // false, and only a mode other than kOrdinaryFileMode is shown. An ordinary mode still
        // appears when it replaces a different one, followed by the old mode.
        const bool changes =
            entry.replacedMode.present && entry.replacedMode.bits != entry.mode.bits;
        if (changes || entry.mode.bits != kOrdinaryFileMode) {
          line += L", mode " + ModeText(entry.mode.bits);
        }
        if (changes) line += L", was " + ModeText(entry.replacedMode.bits);
      }
      line += L")";
      if (entry.replacesRunningProgram) {
        line +=
            L", replacing the updater itself (where the system cannot replace a running "
            L"program, the running copy is set aside as " +
            NameOfPath(SetAsidePath(entry.path)) + L" until the next run)";
      }
      // The replaced file can come from the installed folder or from an earlier entry of the same
      // package, so a repeated name shows up here as ", replacing the file of entry 2".
      if (entry.replaces) {
        line += entry.replaced == kInstalled
                    ? std::wstring(L", replacing the installed file")
                    : L", replacing the file of entry " + std::to_wstring(entry.replaced);
      }
      if (entry.patched) line += L"; made from the installed file and the entry's patch";
      if (entry.flattened) line += L"; flattened";
      if (!entry.stamped) line += L"; not time-stamped: the entry's date is invalid";
      return line;
    case EntryOutcome::kFileDamaged:
      return line + L"FAILS: damaged data (" +
             (entry.bytes == entry.size ? std::wstring(L"its checksum does not match")
                                        : L"it breaks off after " + std::to_wstring(entry.bytes) +
                                              L" of " + Plural(entry.size, L"byte", L"bytes")) +
             L"); " + KeptText(relative, entry);
    case EntryOutcome::kFailed:
      // A refused folder may lie above the entry's own path, so blockedAt is named for that step
      // and the entry's path for the others. The system's message goes through Printable because a
      // line break in it would split the line.
      line += L"FAILS: the system refused to " + std::wstring(FailedStepText(entry.failedStep)) +
              L" " +
              (entry.failedStep == FailedStep::kMakeFolder ? Shown(report, entry.blockedAt)
                                                           : relative) +
              L": " + Printable(entry.error.message) + L" (error " +
              std::to_wstring(entry.error.code) + L")";
      // What happens to an old file is told only when a step on the file itself failed.
      if (entry.failedStep != FailedStep::kMakeFolder) line += L"; " + KeptText(relative, entry);
      break;
    case EntryOutcome::kDataRefused:
      return line + L"SKIPPED: the zip library cannot open its data; " + KeptText(relative, entry);
    case EntryOutcome::kFolderInTheWay:
      return line + L"SKIPPED: " + relative + L" is a folder (" + Origin(entry.blocker, L"made") +
             L")";
    case EntryOutcome::kFolderMade:
      // No added folders means that the whole path was there before. An entry for the target
      // itself, such as "./", has an empty relative path and is shown as ".".
      if (entry.foldersAdded.empty()) {
        return line + L"folder " + (relative.empty() ? std::wstring(L".") : relative) +
               L" exists already";
      }
      return line + L"makes folder " + relative;
    case EntryOutcome::kFileInTheWay:
      line += L"FAILS: " + Shown(report, entry.blockedAt) + L" is a file (" +
              Origin(entry.blocker, L"written") + L")";
      break;
    case EntryOutcome::kFolderNameRefused:
      line += L"FAILS: the file system refuses the folder name " + Shown(report, entry.blockedAt);
      break;
    case EntryOutcome::kSkipped:
      return line + L"SKIPPED: " + SkipText(entry);
  }
  // Reached only by the failures that break out of the switch. The list runs from the outermost
  // folder inwards, so its last item implies the others: with a and a/b added, the line says
  // "makes a/b before that".
  if (!entry.foldersAdded.empty()) {
    line += L"; makes " + Shown(report, entry.foldersAdded.back()) + L" before that";
  }
  return line;
}

// True for an entry that is applied as packed: written or made.
bool Applied(const EntryReport& entry) {
  // A file left in place counts too, since its outcome is also kFileWritten. Skipped, blocked,
  // damaged and failed entries do not.
  return entry.outcome == EntryOutcome::kFileWritten || entry.outcome == EntryOutcome::kFolderMade;
}

// Whether the package's signature holds for the key the updater would use.
std::wstring SignatureLine(const PackageReport& report) {
  // Only the first record is looked at. With no record the pointer stays null, and the line below
  // reports the key as unusable.
  const SignedFileRecord* check = report.signature.empty() ? nullptr : &report.signature[0];
  std::wstring line = L"Signature: ";
  if (check != nullptr && check->outcome == SignedOutcome::kVerified) {
    return line + L"holds, by key " + check->signedBy + L" (" + report.key.path +
           L"); trusted comment: " + Quoted(check->trustedComment);
  }
  line += L"refused, " + std::wstring(check != nullptr
                                          ? SignedOutcomeText(check->outcome)
                                          : SignedOutcomeText(SignedOutcome::kKeyUnusable));
  // The signer is named only if the signature could be read and the sole complaint is a different
  // key; the reader then sees both key ids.
  if (check != nullptr && check->signatureRead && check->outcome == SignedOutcome::kOtherKey) {
    line += L" (" + check->signedBy + L", not " + KeyIdText(report.key.key.id) + L")";
  }
  // Code 0 means that there is no system error to add.
  if (check != nullptr && check->error.code != 0) {
    line += L" (error " + std::to_wstring(check->error.code) + L": " + check->error.message + L")";
  }
  return line +
         L". The updater would apply nothing of it and print \"Failed to apply new "
         L"version\".";
}

// One side's release record, for people.
std::wstring ReleaseText(const ReleaseState& state, const wchar_t* none) {
  // The order of the tests matters: the header is used only once the record is known to be present
  // and readable.
  if (!state.present) return none;
  if (!state.readable) return L"its updater.release cannot be read (damaged or malformed)";
  std::wstring text = Utf8ToWide(state.header.release.c_str());
  if (!state.header.since.empty()) {
    text += L", made to be applied over release " + Utf8ToWide(state.header.since.c_str());
  }
  return text;
}

}  // namespace

std::vector<std::wstring> ReportAsText(const PackageReport& report, const PackageSummary& summary,
                                       bool problemsOnly) {
  std::vector<std::wstring> lines;
  lines.push_back(L"Package: " + report.package);
  if (report.key.present) lines.push_back(SignatureLine(report));
  // Said only where a record is involved: without one the package is checked as it always was.
  const ReleaseCheck& release = report.release;
  // One record on either side is enough for the package's release line, so a missing record on the
  // other side is spelled out as "none". The installed side is shown only when a folder was given.
  if (release.package.present || release.installed.present) {
    lines.push_back(L"Release: " + ReleaseText(release.package, L"none (no updater.release)"));
    if (report.intoGiven) {
      lines.push_back(L"Installed release: " +
                      ReleaseText(release.installed, L"none (no updater.release)"));
    }
  }
  if (!release.package.patches.empty()) {
    std::wstring line = L"Patched (" + std::to_wstring(release.package.patches.size()) +
                        L", each made from the installed file):";
    for (const ReleaseFileLine& patch : release.package.patches) {
      line += L" " + Utf8ToWide(patch.name.c_str());
    }
    lines.push_back(line);
  }
  // Tested before the general "not usable" case, so that a refused release gets its own name and
  // reason and the list of differing base files. The early return means no entry lines and no
  // summary.
  if (report.problem == PackageProblem::kReleaseRefused) {
    lines.push_back(L"Refused (" + std::wstring(ReleaseRefusalName(release.refusal)) + L"): " +
                    ReleaseRefusalText(release.refusal) +
                    L". The updater would apply nothing of it and print \"Failed to apply new "
                    L"version\".");
    for (const std::string& name : release.baseDiffers) {
      lines.push_back(L"Base differs: " + Utf8ToWide(name.c_str()) +
                      L" (the host sends the whole file: a package made without --delta)");
    }
    return lines;
  }
  if (!report.usable) {
    lines.push_back(L"Not usable: " + std::wstring(ProblemText(report.problem)) +
                    L". The updater would print \"Failed to apply new version\".");
    return lines;
  }
  const wchar_t* note = L"";
  if (!report.intoGiven) note = L" (taken as empty; --into checks an installed folder)";
  // This note replaces the one above when both apply, so a folder that was neither given nor
  // exists reads as "does not exist yet".
  if (!report.targetExists) note = L" (does not exist yet: the updater makes it)";
  lines.push_back(L"Into: " + report.target + note);
  for (const EntryReport& entry : report.entries) {
    // A flattened entry is listed even among problems only: it was applied, but the reader should
    // still see it.
    if (problemsOnly && Applied(entry) && !entry.flattened) continue;
    lines.push_back(EntryLine(report, entry));
  }
  // Skipped and failed entries share one count. Missing time stamps are mentioned only when there
  // are some.
  lines.push_back(L"Summary: " + Plural(summary.files, L"file", L"files") + L" written (" +
                  Plural(summary.bytes, L"byte", L"bytes") + L"), " +
                  Plural(summary.folders, L"folder", L"folders") + L" made, " +
                  Plural(summary.skipped, L"entry", L"entries") + L" skipped or failed, " +
                  Plural(summary.flattened, L"file", L"files") + L" flattened" +
                  (summary.unstamped == 0
                       ? std::wstring()
                       : L", " + std::to_wstring(summary.unstamped) + L" not time-stamped"));
  // unreadEntries only decides whether this line appears; the numbers shown are the declared
  // entries and those that were read.
  if (summary.unreadEntries > 0) {
    lines.push_back(L"Entries lost: the archive declares " +
                    std::to_wstring(report.declaredEntries) + L" entries, but only " +
                    std::to_wstring(report.entries.size()) +
                    L" can be read (its central directory is damaged); the updater applies "
                    L"those alone");
  }
  for (const LedgerNode* node : summary.writtenTwice) {
    std::wstring line = L"Written more than once: " + Shown(report, node->path) + L" by entries";
    // Writers 1 and 3 give "by entries 1, 3; entry 3 wins", since the last one to write decides
    // the content.
    for (std::size_t i = 0; i < node->writers.size(); ++i) {
      line += (i == 0 ? L" " : L", ") + std::to_wstring(node->writers[i]);
    }
    lines.push_back(line + L"; entry " + std::to_wstring(node->writers.back()) + L" wins");
  }
  // These paths are printed as the report holds them, only escaped and not passed through Shown.
  // The same goes for the paths of the plan below.
  if (!report.kept.empty()) {
    std::wstring line =
        L"Installed files left as they are (" + std::to_wstring(report.kept.size()) + L"):";
    for (std::size_t i = 0; i < report.kept.size(); ++i) {
      line += (i == 0 ? L" " : L", ") + Printable(report.kept[i]);
    }
    lines.push_back(line);
  }
  if (report.transaction) {
    const TransactionPlan& plan = report.plan;
    lines.push_back(L"Transaction: " + std::to_wstring(plan.places.size()) +
                    L" files put in place, " + std::to_wstring(plan.removes.size()) +
                    L" removed, " + std::to_wstring(plan.foldersMade.size()) + L" folders made; " +
                    L"room for " + std::to_wstring(report.roomNeeded) + L" bytes needed first");
    for (const std::wstring& path : plan.removes) lines.push_back(L"remove " + Printable(path));
    for (const std::wstring& path : plan.foldersRemoved) {
      lines.push_back(L"remove folder " + Printable(path) + L" (when nothing else is left in it)");
    }
    for (const std::wstring& path : plan.foldersMade) {
      lines.push_back(L"make folder " + Printable(path));
    }
    // Free room is compared only when it is known. An exact fit is enough: with 100 bytes needed,
    // 100 free add no line and 99 do.
    if (report.roomKnown && report.roomFree < report.roomNeeded) {
      lines.push_back(L"No room: the new files need " + std::to_wstring(report.roomNeeded) +
                      L" bytes, the volume has " + std::to_wstring(report.roomFree) +
                      L"; the old release would stay.");
    }
  }
  // Comes after the entry lines, so a package with a refused signature is still described in full,
  // and returns before the verdict below could promise that entries are applied.
  if (SignatureRefused(report)) {
    lines.push_back(L"Nothing will be applied: the signature does not hold.");
    return lines;
  }
  // The verdict uses the same ExitCodeOf as the JSON document's exit_code, so the two forms agree
  // for the same report and summary.
  lines.push_back(ExitCodeOf(report, summary) == 0
                      ? L"Every entry will be applied."
                      : L"Not every entry will be applied as packed: see the lines above.");
  return lines;
}

}  // namespace updater
