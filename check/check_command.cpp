/*
 * Carries one check from the command line to the exit code. The arguments become Options, then
 * either an installed folder is compared with its release record, which returns early, or a
 * package is checked against a target folder. The package path fills one PackageReport, either
 * with a refusal settled here or with the result of CheckPackage, and then adds kept files,
 * strictness, key and signature. Summarize comes after that, because its summary points into the
 * report, and the printers and ExitCodeOf read both together.
 */
#include "check/check_command.h"

#include <cwchar>
#include <string>
#include <vector>

#include "check/installed_check.h"
#include "check/package_check.h"
#include "check/report_json.h"
#include "check/report_text.h"
#include "cli/tool_command_line.h"
#include "core/extraction/target_simulation.h"
#include "core/os/console.h"
#include "core/os/files.h"
#include "core/os/paths.h"
#include "core/os/process.h"
#include "core/os/system_error.h"
#include "core/path/path_text.h"
#include "core/release/own_files.h"
#include "core/signing/signed_file.h"
#include "core/support/folder_listing.h"

namespace updater {

namespace {

const wchar_t* const kUsage[] = {
    L"Usage: updater-check PACKAGE [--into FOLDER] [--key FILE] [--strict] [--json]",
    L"       updater-check PACKAGE [--into FOLDER] [--key FILE] [--strict] --problems",
    L"       updater-check --installed FOLDER [--json]",
    L"       updater-check --help | --version",
    L"Tells what the updater will do with each entry of the zip package PACKAGE, without",
    L"writing anything: the files it writes (flat, under the last part of each name), the",
    L"folders it makes, the entries it skips and why, and names written more than once.",
    L"  --into FOLDER  check against an installed application folder: which files are",
    L"                 replaced, which names are folders there. Without it the current",
    L"                 folder stands in for the target, taken as empty (its path counts",
    L"                 against the Windows path limit).",
    L"                 Where FOLDER holds the updater's key file (updater.pub), the",
    L"                 package's signature PACKAGE.minisig is checked against it.",
    L"  --key FILE     check the signature against this minisign public key instead.",
    L"  --json         one JSON document instead of lines for people.",
    L"  --problems     lines only for the entries that are not applied as packed, and for",
    L"                 the files flattened (taken out of their folders into the top one).",
    L"  --strict       exit code 1 also when a file would be flattened.",
    L"  --installed FOLDER  compare an installation with its release record",
    L"                 (updater.release): each file it lists that is missing or differs.",
    L"Where the package or FOLDER holds a release record, the package's release and the",
    L"one it must be applied over are shown, and whether the installed release accepts it.",
    L"Exit code: 0 every entry is applied and no two write the same file; 1 the signature",
    L"does not hold, or some entry is skipped, fails or is written over (or, with --strict,",
    L"flattened); 2 the package cannot be used, or bad arguments. With",
    L"--installed: 0 intact; 1 some file is missing or differs; 2 no folder or no readable",
    L"release record, or bad arguments.",
};

// The line count is taken from the array, so a line added to kUsage needs no number kept in step.
const ToolUsage kToolUsage = {L"updater-check", kUsage, sizeof kUsage / sizeof kUsage[0]};

// The Given flags, not the emptiness of the strings, tell whether an option was used: RunCheck
// picks the current folder by intoGiven, so an empty FOLDER is not mistaken for a missing --into.
struct Options {
  std::wstring package;
  std::wstring into;
  bool intoGiven = false;
  std::wstring key;
  bool keyGiven = false;
  std::wstring installed;
  bool installedGiven = false;
  bool json = false;
  bool problems = false;
  bool strict = false;
};

// Reads the command line into `options`; the reader keeps the first problem with it.
void ParseOptions(ArgumentReader* reader, Options* options) {
  bool packageGiven = false;
  std::wstring argument;
  while (reader->Next(&argument)) {
    if (argument == L"--json") {
      options->json = true;
    } else if (argument == L"--problems") {
      options->problems = true;
    } else if (argument == L"--strict") {
      options->strict = true;
    } else if (argument == L"--into") {
      reader->Value(argument, L"FOLDER", &options->intoGiven, &options->into);
    } else if (argument == L"--key") {
      reader->Value(argument, L"FILE", &options->keyGiven, &options->key);
    } else if (argument == L"--installed") {
      reader->Value(argument, L"FOLDER", &options->installedGiven, &options->installed);
    } else if (ArgumentReader::IsOption(argument) || packageGiven) {
      // Takes option-like arguments that matched no name above and also a second package: with
      // `a.zip b.zip`, b.zip is refused and options->package stays a.zip.
      reader->RefuseArgument(argument);
    } else {
      options->package = argument;
      packageGiven = true;
    }
  }
  // Asked for help or the version, nothing else needs to hold.
  if (reader->help() || reader->version()) return;
  // The chain reports one conflict at most: `--installed F --json --problems` stops here, before
  // the rule for --installed is looked at.
  if (options->json && options->problems) {
    reader->Refuse(L"--json and --problems do not go together");
  } else if (options->installedGiven) {
    // An installation is checked on its own.
    if (packageGiven || options->intoGiven || options->keyGiven || options->problems ||
        options->strict) {
      reader->Refuse(L"--installed takes no PACKAGE and no option but --json");
    }
  } else if (!packageGiven || options->package.empty()) {
    // Reached also by a PACKAGE given as an empty string, which names no file.
    reader->Refuse(L"no PACKAGE given");
  }
}

// The key the updater in `target` would use, or the one named; not present when neither is.
SigningKey KeyFor(const Options& options, const std::wstring& target) {
  // --key wins over the folder's own key, even together with --into. Without either, or when the
  // target has no usable path, the default SigningKey goes back and RunCheck leaves out the
  // signature check.
  if (!options.keyGiven) {
    if (!options.intoGiven || target.empty()) return SigningKey();
    return LoadSigningKey(JoinPath(target, kKeyFileName));
  }
  SigningKey key = LoadSigningKey(FullPath(options.key.c_str()));
  // Without this step a mistyped --key would look like no key at all: RunCheck would leave out the
  // signature and the package could still exit 0.
  if (!key.present) {
    // A key asked for by name and missing is a key that cannot be read.
    key.present = true;
    key.path = options.key;
  }
  return key;
}

// Checks the package's signature as the updater would, from one reading of the file opened as
// the updater opens it; with `room`, the updater's folder, also whether its copy would fit there.
SignedFileRecord CheckPackageSignature(const std::wstring& package, const SigningKey& key,
                                       const std::wstring& room) {
  SignedFileRecord check;
  check.file = FullPath(package.c_str());
  check.signatureFile = check.file + kSignatureSuffix;
  // A key that cannot be used is settled without opening the package: CheckSignedFile gets an
  // empty handle and size 0 and only fills in the outcome.
  if (!key.usable) {
    (void)CheckSignedFile(NativeHandle(), 0, key, NativeHandle(), &check);  // outcome in `check`
    return check;
  }
  // Lives until the return, so the size, the room and the signature are all judged for the same
  // opened file.
  HeldFile held;
  // kVerified at this point means only that the file could be opened; whether the signature holds
  // is decided by CheckSignedFile further down.
  check.outcome = OpenHandedIn(check.file, false, &held);
  std::uint64_t size = 0;
  if (check.outcome != SignedOutcome::kVerified) {
    check.error = held.error;
  } else if (!SizeOfFile(held.file, &size)) {
    // Read before anything else, since a later system call could replace the last error.
    check.error = LastSystemError();
    check.outcome = SignedOutcome::kFileUnreadable;
  } else if (room.empty() || CheckRoomFor(size, room, &check.error) == SignedOutcome::kVerified) {
    (void)CheckSignedFile(held.file, size, key, NativeHandle(), &check);  // outcome in `check`
  } else {
    // The signature itself is not looked at in this case, yet the outcome is not kVerified, so
    // SignatureRefused holds and the exit code cannot be 0.
    check.outcome = SignedOutcome::kNoRoom;
  }
  return check;
}

}  // namespace

int RunCheck(int argc, const wchar_t* const* argv) {
  Options options;
  ArgumentReader reader(argc, argv);
  ParseOptions(&reader, &options);
  int exitCode = 0;
  // Runs before any path is looked at, so help, version or bad arguments do not depend on the
  // package or the folders.
  if (ArgumentsEndRun(reader, kToolUsage, &exitCode)) return exitCode;
  if (options.installedGiven) {
    const InstallationReport installation = VerifyInstallation(options.installed);
    if (options.json) {
      WriteConsoleLine(InstallationAsJson(installation, kPlatformName));
    } else {
      for (const std::wstring& line : InstallationAsText(installation)) WriteConsoleLine(line);
    }
    return ExitCodeOf(installation);
  }
  // Without --into the current folder lends only its path: targetKind stays kNothing below, so the
  // lookup, the installed release and the list of kept files all take the target as empty.
  const std::wstring target = FullPath(options.intoGiven ? options.into.c_str() : L".");
  const PathKind targetKind =
      options.intoGiven && !target.empty() ? QueryPathKind(target.c_str()) : PathKind::kNothing;
  PackageReport report;
  if (options.intoGiven && !target.empty() &&
      IsUpdaterOwnFile(options.package, target,
                       JoinPath(target, std::wstring(L"updater") + kProgramSuffix))) {
    // The updater refuses the run before it reads anything.
    report.package = FullPath(options.package.c_str());
    report.target = target;
    report.intoGiven = true;
    report.targetExists = targetKind == PathKind::kFolder;
    // ExitCodeOf gives 1 for this problem, although usable stays false and would otherwise mean 2.
    report.problem = PackageProblem::kUpdaterFile;
  } else if (target.empty() || targetKind == PathKind::kOther) {
    // The updater could not make its target folder, so nothing would be applied.
    report.package = FullPath(options.package.c_str());
    // When FullPath gives nothing, the folder is reported as it was typed. Here too usable stays
    // false, so the exit code is 2.
    report.target = target.empty() ? options.into : target;
    report.intoGiven = options.intoGiven;
    report.problem = PackageProblem::kTargetUnusable;
  } else {
    // The release the updater in that folder would find there.
    // Without --into no installation is known, and the check names no verdict.
    const ReleaseState installedRelease =
        targetKind == PathKind::kFolder ? ReadInstalledRelease(target) : ReleaseState();
    // The release is passed whenever --into is given: a folder that does not exist yet passes a
    // default ReleaseState, meaning known to hold no release, while null means that nothing is
    // known.
    report = CheckPackage(options.package, target, options.intoGiven,
                          targetKind == PathKind::kFolder ? InstalledLookup(InstalledOnDisk)
                                                          : InstalledLookup(NothingInstalled),
                          options.intoGiven ? &installedRelease : nullptr);
    // Without --into this is true although nothing was looked up, so the report does not announce
    // a folder to be made.
    report.targetExists = targetKind == PathKind::kFolder || !options.intoGiven;
    // Noted only when the listing succeeds as a whole; if it fails, `kept` stays empty instead of
    // showing part of the folder. This has to follow CheckPackage, since NoteKeptFiles compares
    // the names with report.result.
    std::vector<std::wstring> installed;
    if (report.usable && targetKind == PathKind::kFolder &&
        ForEachFile(target,
                    [&installed](const std::wstring& name) { installed.push_back(name); })) {
      NoteKeptFiles(installed, &report);
    }
  }
  // Set only now, because the assignment from CheckPackage replaces the whole report and would
  // wipe a value set earlier.
  report.strict = options.strict;
  report.key = KeyFor(options, target);
  if (report.key.present) {
    // The updater copies the package into its folder first: where that folder is known, so is
    // its room.
    const std::wstring room = targetKind == PathKind::kFolder ? target : std::wstring();
    // Runs also for a package already found unusable. It adds the single record that
    // SignatureRefused reads as signature[0].
    report.signature.push_back(CheckPackageSignature(options.package, report.key, room));
  }
  const PackageSummary summary = Summarize(report);
  if (options.json) {
    WriteConsoleLine(ReportAsJson(report, summary, kPlatformName));
  } else {
    for (const std::wstring& line : ReportAsText(report, summary, options.problems)) {
      WriteConsoleLine(line);
    }
  }
  return ExitCodeOf(report, summary);
}

}  // namespace updater
