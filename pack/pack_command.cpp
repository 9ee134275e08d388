#include "pack/pack_command.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "cli/tool_command_line.h"
#include "core/os/console.h"
#include "core/os/files.h"
#include "core/os/local_time.h"
#include "core/os/paths.h"
#include "core/os/process.h"
#include "core/os/system_error.h"
#include "core/path/path_text.h"
#include "core/release/file_sha256.h"
#include "core/release/release_decision.h"
#include "core/release/release_record.h"
#include "core/release/release_version.h"
#include "core/support/folder_listing.h"
#include "core/support/utf8.h"
#include "pack/delta_choice.h"
#include "pack/delta_entry.h"
#include "pack/entry_time.h"
#include "pack/pack_report.h"
#include "pack/package_proof.h"
#include "pack/package_release.h"
#include "pack/release_plan.h"
#include "pack/zip_writer.h"

namespace updater {

namespace {

const wchar_t* const kUsage[] = {
    L"Usage: updater-pack NEW_RELEASE --out PACKAGE [--since INSTALLED_RELEASE] [--json]",
    L"                    [--release VERSION [--since-release INSTALLED_VERSION]",
    L"                    [--product NAME] [--delta]]",
    L"       updater-pack --help | --version",
    L"Packs the release folder NEW_RELEASE into the zip package PACKAGE as the updater unpacks",
    L"it (with --release every file at its path; without, flat: every file at the top, a",
    L"folder entry for each folder), proves it with the updater's own walk before it is",
    L"written, and prints one line per file, the package's size and SHA-256. Sign the",
    L"package afterwards with your minisign key:",
    L"  minisign -S -s updater.key -m PACKAGE",
    L"  --since INSTALLED_RELEASE  pack only the files whose bytes differ from that release's,",
    L"                             and the new ones; its files that the new release lacks",
    L"                             are listed (with --release the updater deletes them where",
    L"                             the installed record lists them; without, it never deletes).",
    L"  --release VERSION          the new release's version (dotted numbers, such as 2.1):",
    L"                             the package's last entry is then its release record,",
    L"                             updater.release, which the updater checks against the",
    L"                             installed one (no downgrade, no package over the wrong",
    L"                             release) and lands last, once every other file is whole.",
    L"  --since-release INSTALLED_VERSION  with --release and --since: the version of the",
    L"                             installed release where its folder holds no",
    L"                             updater.release (where it holds one, the two must agree).",
    L"  --product NAME             with --release: the record names the product, and an",
    L"                             installation whose record names it accepts no package",
    L"                             of another product (or of none).",
    L"  --delta                    with --release and --since: each changed file travels as",
    L"                             a patch against the installed release's file where that",
    L"                             is clearly smaller than the file; the record names each",
    L"                             patch's base, which the updater checks before it starts.",
    L"  --json                     one JSON document instead of lines for people.",
    L"Exit code: 0 packed; 1 refused (no package of the updater can make that release: see",
    L"the reasons); 2 could not work (bad arguments, a folder that cannot be read, a package",
    L"that cannot be written or does not prove).",
};

// Every folder entry carries this date (1980-01-01 00:00): the updater gives folders no time,
// and a folder's own time changes whenever a file in it does.
constexpr DosDateTime kFolderDate = 0x00210000;

const ToolUsage kToolUsage = {L"updater-pack", kUsage, sizeof kUsage / sizeof kUsage[0]};

struct Options {
  std::wstring release;
  std::wstring out;
  bool outGiven = false;
  std::wstring since;
  bool sinceGiven = false;
  std::wstring version;  // --release
  bool versionGiven = false;
  std::wstring sinceVersion;  // --since-release
  bool sinceVersionGiven = false;
  std::wstring product;  // --product
  bool productGiven = false;
  bool delta = false;  // --delta
  bool json = false;
};

// Reads the command line into `options`; the reader keeps the first problem with it.
void ParseOptions(ArgumentReader* reader, Options* options) {
  bool releaseGiven = false;
  std::wstring argument;
  while (reader->Next(&argument)) {
    if (argument == L"--json") {
      options->json = true;
    } else if (argument == L"--delta") {
      options->delta = true;
    } else if (argument == L"--out") {
      reader->Value(argument, L"PACKAGE", &options->outGiven, &options->out);
    } else if (argument == L"--since") {
      reader->Value(argument, L"INSTALLED_RELEASE", &options->sinceGiven, &options->since);
    } else if (argument == L"--release") {
      reader->Value(argument, L"VERSION", &options->versionGiven, &options->version);
    } else if (argument == L"--since-release") {
      reader->Value(argument, L"INSTALLED_VERSION", &options->sinceVersionGiven,
                    &options->sinceVersion);
    } else if (argument == L"--product") {
      reader->Value(argument, L"NAME", &options->productGiven, &options->product);
    } else if (ArgumentReader::IsOption(argument) || releaseGiven) {
      reader->RefuseArgument(argument);
    } else {
      options->release = argument;
      releaseGiven = true;
    }
  }
  // Asked for help or the version, nothing else needs to hold.
  if (reader->help() || reader->version()) return;
  if (!releaseGiven || options->release.empty()) {
    reader->Refuse(L"no NEW_RELEASE given");
  } else if (!options->outGiven) {
    reader->Refuse(L"no --out PACKAGE given");
  }
}

// A progress line on a terminal: how far the packing and the proof have come, by bytes read.
class Progress {
 public:
  explicit Progress(bool shown) : shown_(shown) {}

  void Start(const wchar_t* stage, std::uint64_t total) {
    stage_ = stage;
    total_ = total;
    done_ = 0;
    Show(true);
  }
  void Add(std::uint64_t bytes) {
    done_ += bytes;
    Show(false);
  }
  void Clear() {
    if (shown_) ShowProgress(L"");
  }

 private:
  void Show(bool now) {
    // Nothing to read, nothing to show: never "0 of 0".
    if (!shown_ || total_ == 0) return;
    const auto moment = std::chrono::steady_clock::now();
    if (!now && moment - last_ < std::chrono::milliseconds(200)) return;
    last_ = moment;
    // The largest unit of which the total holds one at least.
    std::uint64_t unit = 1;
    const wchar_t* name = L"bytes";
    if (total_ >= kMiB) {
      unit = kMiB;
      name = L"MiB";
    } else if (total_ >= kKiB) {
      unit = kKiB;
      name = L"KiB";
    }
    ShowProgress(std::wstring(stage_) + L": " + std::to_wstring(done_ / unit) + L" of " +
                 std::to_wstring(total_ / unit) + L" " + name);
  }

  static constexpr std::uint64_t kKiB = 1 << 10;
  static constexpr std::uint64_t kMiB = 1 << 20;

  bool shown_;
  const wchar_t* stage_ = L"";
  std::uint64_t total_ = 0;
  std::uint64_t done_ = 0;
  std::chrono::steady_clock::time_point last_;
};

int Finish(PackReport* report, bool json) {
  if (json) {
    // Asked for, the document is the run's result whatever it tells.
    WriteConsoleLine(PackAsJson(*report, kPlatformName));
    return report->exitCode;
  }
  // A run that writes no package says why as errors.
  void (*const write)(const std::wstring&) =
      report->exitCode == 0 ? WriteConsoleLine : WriteErrorLine;
  for (const std::wstring& line : PackAsText(*report)) write(line);
  return report->exitCode;
}

int Fail(PackReport* report, bool json, const wchar_t* code, const std::wstring& what,
         const std::wstring& path, SystemError error) {
  report->problem = code;
  report->failure = what;
  report->failurePath = path;
  report->error = std::move(error);
  report->exitCode = 2;
  return Finish(report, json);
}

// True when the release has a folder that the installed release (if any) lacks.
bool HasNewFolder(const ReleasePlan& plan) {
  for (const std::wstring& folder : plan.folders) {
    if (plan.installed.empty() ||
        QueryPathKind(JoinPath(plan.installed, folder).c_str()) != PathKind::kFolder) {
      return true;
    }
  }
  return false;
}

// A folder given on the command line, as a full path; empty when it is no folder.
std::wstring FolderArgument(const std::wstring& given) {
  const std::wstring full = WithoutTrailingSeparator(FullPath(given.c_str()));
  return !full.empty() && QueryPathKind(full.c_str()) == PathKind::kFolder ? full : std::wstring();
}

}  // namespace

int RunPack(int argc, const wchar_t* const* argv) {
  Options options;
  ArgumentReader reader(argc, argv);
  ParseOptions(&reader, &options);
  int exitCode = 0;
  if (ArgumentsEndRun(reader, kToolUsage, &exitCode)) return exitCode;
  PackReport report;
  report.package = FullPath(options.out.c_str());
  report.plan.release = options.release;
  report.plan.installed = options.since;
  const std::wstring release = FolderArgument(options.release);
  if (release.empty()) {
    return Fail(&report, options.json, L"release_not_folder", L"the new release is no folder",
                options.release, LastSystemError());
  }
  report.plan.release = release;
  const std::wstring installed = options.since.empty() ? L"" : FolderArgument(options.since);
  if (!options.since.empty() && installed.empty()) {
    return Fail(&report, options.json, L"since_not_folder", L"the installed release is no folder",
                options.since, LastSystemError());
  }
  report.plan.installed = installed;
  // A version is checked before anything is read: a package that names none cannot be made.
  const std::string version = WideToUtf8(options.version.c_str());
  if (!options.version.empty() && !IsVersion(version)) {
    return Fail(&report, options.json, L"bad_release_version",
                L"--release is no version (dotted numbers, such as 2.1)", options.version,
                SystemError());
  }
  if (!options.sinceVersion.empty() && (options.version.empty() || installed.empty())) {
    return Fail(&report, options.json, L"since_release_alone",
                L"--since-release needs --release and --since", options.sinceVersion,
                SystemError());
  }
  if (options.delta && (options.version.empty() || installed.empty())) {
    return Fail(&report, options.json, L"delta_alone", L"--delta needs --release and --since",
                L"--delta", SystemError());
  }
  if (options.productGiven) {
    report.plan.product = WideToUtf8(options.product.c_str());
    if (options.version.empty()) {
      return Fail(&report, options.json, L"product_alone", L"--product needs --release",
                  options.product, SystemError());
    }
    if (!IsProductName(report.plan.product)) {
      return Fail(&report, options.json, L"bad_product",
                  L"--product is no product name (one line of printable text)", options.product,
                  SystemError());
    }
  }
  if (!options.version.empty() && !installed.empty()) {
    std::wstring why;
    if (!ChooseSinceVersion(installed, WideToUtf8(options.sinceVersion.c_str()),
                            &report.plan.sinceVersion, &why)) {
      return Fail(&report, options.json, L"since_release_unusable", why,
                  JoinPath(installed, kReleaseFileName), SystemError());
    }
  }
  if (report.package.empty() || !ResolveInside(report.package, release, true).empty()) {
    return Fail(&report, options.json, L"package_inside_release",
                L"the package must be written outside the new release", options.out, SystemError());
  }

  // The offset with which the updater reads an entry's local time when it stamps a file; UTC
  // when the system cannot say.
  int minutes = 0;
  (void)LocalUtcOffsetNow(&minutes);  // stays 0 on failure
  const std::int64_t offset = static_cast<std::int64_t>(minutes) * 60;
  Progress progress(!options.json && OutputIsTerminal());
  PlanFailure planFailure;
  // A package that carries its record lands as one transaction that keeps the release's folders.
  if (!PlanRelease(release, installed, offset, &report.plan, &planFailure,
                   !options.version.empty())) {
    report.plan.files.clear();
    report.plan.folders.clear();
    return Fail(&report, options.json, L"release_unreadable", L"cannot read the release",
                planFailure.path, planFailure.error);
  }
  report.plan.deletesRemoved = !options.version.empty();
  if (!options.version.empty() && !MakeReleaseRecord(version, &report.plan, &planFailure)) {
    return Fail(&report, options.json, L"release_unreadable", L"cannot read the release",
                planFailure.path, planFailure.error);
  }
  ReleasePlan& plan = report.plan;
  std::uint64_t total = 0;
  std::size_t packed = 0;
  std::uint64_t releaseBytes = 0;
  for (const ReleaseFile& file : plan.files) {
    if (plan.packs(file)) {
      total += file.size;
      ++packed;
    }
    if (file.change != FileChange::kRemoved) releaseBytes += file.size;
  }
  if (plan.refusals.empty() && packed == 0 && !HasNewFolder(plan)) {
    // A package of no entries is one the updater refuses to use, and one of folders that are
    // all installed already changes nothing.
    RefusedItem nothing;
    nothing.reason = Refusal::kNothingToPack;
    nothing.name = L".";
    report.plan.refusals.push_back(nothing);
  }
  if (!plan.refusals.empty()) {
    report.exitCode = 1;
    return Finish(&report, options.json);
  }

  // Written beside the package under a name of its own, and put in its place only once proven.
  const std::wstring temporary = report.package + L".updater-pack.tmp";
  {
    ZipWriter writer;
    bool written = writer.Create(temporary);
    for (std::size_t i = 0; written && i < plan.folders.size(); ++i) {
      written = writer.AddFolder(plan.folders[i], kFolderDate);
    }
    progress.Start(L"packing", total);
    for (std::size_t i = 0; written && i < plan.files.size(); ++i) {
      const ReleaseFile& file = plan.files[i];
      if (!plan.packs(file)) continue;
      if (options.delta && file.change == FileChange::kChanged) {
        PatchedFile patched;
        SystemError readError;
        const std::wstring base =
            JoinPath(installed, file.installedName.empty() ? file.name : file.installedName);
        if (!AddChangedFile(writer, file, JoinPath(release, file.name), base, kDeltaRatio, &patched,
                            &readError)) {
          progress.Clear();
          (void)RemoveFile(temporary);  // a package cut short is of no use to anyone
          return Fail(&report, options.json, L"release_unreadable", L"cannot read the release",
                      base, readError.code != 0 ? readError : writer.error());
        }
        progress.Add(file.size);
        plan.files[i].patched = patched.patched;
        plan.files[i].baseSize = patched.base_size;
        plan.files[i].patchBytes = patched.patch_bytes;
        plan.files[i].baseSha256 = WideToUtf8(Sha256Hex(patched.base_sha256).c_str());
        continue;
      }
      written =
          writer.AddFile(file.name, JoinPath(release, file.name), file.size, file.dosDate,
                         file.mode, [&progress](std::uint64_t bytes) { progress.Add(bytes); });
    }
    // The record names each patch's base: made again once the patches are known.
    const bool anyPatched = std::any_of(plan.files.begin(), plan.files.end(),
                                        [](const ReleaseFile& f) { return f.patched; });
    if (written && anyPatched && !MakeReleaseRecord(version, &plan, &planFailure)) {
      progress.Clear();
      (void)RemoveFile(temporary);  // a package cut short is of no use to anyone
      return Fail(&report, options.json, L"release_unreadable", L"cannot read the release",
                  planFailure.path, planFailure.error);
    }
    // The release record goes last: the updater applies it last whatever its place, and a
    // package read in order names the release it makes at its end.
    if (written && !plan.record.empty()) {
      const std::wstring recordFile = report.package + L".updater-pack.release.tmp";
      SystemError recordError;
      if (!WriteReleaseRecord(plan, recordFile, &recordError)) {
        (void)RemoveFile(temporary);  // a package cut short is of no use to anyone
        return Fail(&report, options.json, L"record_not_written",
                    L"cannot write the release record", recordFile, recordError);
      }
      // The record is data: the ordinary mode, where the platform keeps one.
      const UnixMode recordMode{kFilesHaveUnixModes, kOrdinaryFileMode};
      written = writer.AddFile(kReleaseFileName, recordFile, plan.record.size(),
                               ReleaseRecordDate(plan), recordMode, {});
      (void)RemoveFile(recordFile);  // its bytes are in the package now, or the package fails
    }
    if (written) written = writer.Close();
    if (!written) {
      progress.Clear();
      (void)RemoveFile(temporary);  // a package cut short is of no use to anyone
      return Fail(&report, options.json, L"package_not_written", L"cannot write the package",
                  temporary, writer.error());
    }
  }
  progress.Start(L"proving", releaseBytes);
  report.proof = ProvePackage(temporary, plan, offset,
                              [&progress](std::uint64_t bytes) { progress.Add(bytes); });
  progress.Clear();
  if (!report.proof.proven()) {
    (void)RemoveFile(temporary);  // a package that does not prove never ships
    return Fail(&report, options.json, L"proof_failed",
                L"the package does not prove: the updater's walk does not leave the new release; "
                L"no package written",
                L"", SystemError());
  }
  FolderItem facts;
  SystemError error;
  if (!ReadFileFacts(temporary, &facts, &error)) {
    (void)RemoveFile(temporary);  // unreadable, it cannot be shipped
    return Fail(&report, options.json, L"package_unreadable", L"cannot read the package", temporary,
                error);
  }
  report.size = facts.size;
  report.sha256 = Sha256OfFile(temporary);
  if (report.sha256.empty()) {
    error = LastSystemError();
    (void)RemoveFile(temporary);  // unreadable, it cannot be shipped
    return Fail(&report, options.json, L"package_unreadable", L"cannot read the package", temporary,
                error);
  }
  if (!MoveFileReplacing(temporary, report.package)) {
    error = LastSystemError();
    (void)RemoveFile(temporary);  // proven, but not where it was asked for
    return Fail(&report, options.json, L"package_not_placed", L"cannot put the package in place",
                report.package, error);
  }
  report.written = true;
  return Finish(&report, options.json);
}

}  // namespace updater
