/*
 * Turns a finished release plan into the text of the record its package carries, after settling
 * which version that package must be applied over. The text is built from the plan's own file
 * list, so the list must be complete, and the since version and product set, before it is made.
 * MakeReleaseRecord trims that list first and leaves the text in the plan, from where
 * WriteReleaseRecord puts it on disk.
 */
#include "pack/package_release.h"

#include <algorithm>
#include <vector>

#include "core/os/files.h"
#include "core/os/paths.h"
#include "core/os/system_error.h"
#include "core/path/path_text.h"
#include "core/release/file_sha256.h"
#include "core/release/release_decision.h"
#include "core/release/release_record.h"
#include "core/release/release_version.h"
#include "core/support/utf8.h"

namespace updater {

namespace {

// True for a plan's file that is a release record: the package carries its own.
bool IsRecord(const ReleasePlan& plan, const ReleaseFile& file) {
  const std::wstring& folder = plan.release;
  return SamePath(JoinPath(folder, file.name), JoinPath(folder, kReleaseFileName));
}

}  // namespace

bool ChooseSinceVersion(const std::wstring& installed, const std::string& given,
                        std::string* version, std::wstring* failure) {
  const ReleaseState state = ReadInstalledRelease(installed);
  // An unreadable record stops the run even when a version was given, as the two could not be
  // compared.
  if (state.present && !state.readable) {
    *failure = L"the installed release's updater.release cannot be read";
    return false;
  }
  if (!given.empty() && !IsVersion(given)) {
    *failure = L"--since-release is no version (dotted numbers, such as 2.0)";
    return false;
  }
  if (!state.present && given.empty()) {
    *failure =
        L"the installed release holds no updater.release: name its version with --since-release";
    return false;
  }
  // When both are there and compare equal, the record's spelling is the one passed on.
  if (state.present && !given.empty() && CompareVersions(state.header.release, given) != 0) {
    *failure = L"--since-release " + Utf8ToWide(given.c_str()) +
               L" differs from the installed release's updater.release, which names " +
               Utf8ToWide(state.header.release.c_str());
    return false;
  }
  *version = state.present ? state.header.release : given;
  return true;
}

bool MakeReleaseRecord(const std::string& version, ReleasePlan* plan, PlanFailure* failure) {
  // Done before the lines are gathered, or a record lying in the release folder would be listed in
  // the new one.
  plan->files.erase(std::remove_if(plan->files.begin(), plan->files.end(),
                                   [plan](const ReleaseFile& f) { return IsRecord(*plan, f); }),
                    plan->files.end());
  plan->releaseVersion = version;
  ReleaseHeader header;
  header.release = version;
  header.since = plan->sinceVersion;
  header.product = plan->product;
  std::vector<ReleaseFileLine> lines;
  for (const ReleaseFile& file : plan->files) {
    // Unchanged files stay in: the record describes the whole release, not just what the package
    // packs.
    if (file.change == FileChange::kRemoved) continue;
    ReleaseFileLine line;
    line.name = WideToUtf8(file.name.c_str());
    line.size = file.size;
    const std::wstring path = JoinPath(plan->release, file.name);
    line.sha256 = WideToUtf8(Sha256OfFile(path).c_str());
    line.patched = file.patched;
    line.base_size = file.baseSize;
    line.base_sha256 = file.baseSha256;
    // An empty digest is the sign of a failed read. The plan has by then lost its record files and
    // gained its version, but has no new record text.
    if (line.sha256.empty()) {
      failure->error = LastSystemError();
      failure->path = path;
      return false;
    }
    lines.push_back(std::move(line));
  }
  plan->record = ReleaseRecordText(header, lines);
  return true;
}

DosDateTime ReleaseRecordDate(const ReleasePlan& plan) {
  DosDateTime newest = 0x00210000;  // 1980-01-01 00:00, for a release of no files
  for (const ReleaseFile& file : plan.files) {
    // The packed date sits above the time, so the larger number is the later moment: 0x00210001 is
    // two seconds after 0x00210000.
    if (file.change != FileChange::kRemoved) newest = std::max(newest, file.dosDate);
  }
  return newest;
}

bool WriteReleaseRecord(const ReleasePlan& plan, const std::wstring& path, SystemError* error) {
  const NativeHandle file = CreateFileForWriting(path.c_str());
  if (!file.valid() || !WriteToFile(file, plan.record.data(), plan.record.size())) {
    *error = LastSystemError();
    return false;
  }
  return true;
}

}  // namespace updater
