/*
 * Compares the package's record with the installed one and gives the first reason to refuse, then
 * reads the installed side from disk. The order of the checks decides which reason is reported
 * when several hold. DecideRelease works from the two states alone and never returns
 * kDeltaBaseMismatch.
 */
#include "core/release/release_decision.h"

#include "core/os/paths.h"
#include "core/path/path_text.h"
#include "core/release/release_version.h"

namespace updater {

ReleaseRefusal DecideRelease(const ReleaseState& package, const ReleaseState& installed) {
  if ((package.present && !package.readable) || (installed.present && !installed.readable)) {
    return ReleaseRefusal::kUnreadable;
  }
  if (!package.present)
    return installed.present ? ReleaseRefusal::kNoRelease : ReleaseRefusal::kNone;
  // Another product's versions say nothing about this one's.
  if (installed.present && !installed.header.product.empty() &&
      package.header.product != installed.header.product) {
    return ReleaseRefusal::kWrongProduct;
  }
  const std::string& version = package.header.release;
  const std::string& since = package.header.since;
  if (!installed.present) {
    return since.empty() ? ReleaseRefusal::kNone : ReleaseRefusal::kWrongRelease;
  }
  const int order = CompareVersions(version, installed.header.release);
  // Must come before the `since` check: 2.1 made since 2.0 still applies over 2.1, which a
  // repeated run needs.
  if (order == 0) return ReleaseRefusal::kNone;
  if (order < 0) return ReleaseRefusal::kDowngrade;
  if (!since.empty() && CompareVersions(since, installed.header.release) != 0) {
    return ReleaseRefusal::kWrongRelease;
  }
  return ReleaseRefusal::kNone;
}

ReleaseState ReadInstalledRelease(const std::wstring& folder) {
  ReleaseState state;
  const std::wstring path = JoinPath(folder, kReleaseFileName);
  if (path.empty()) return state;
  // Only a path with nothing there counts as absent; anything else must read well or the state is
  // unreadable.
  if (QueryPathKind(path.c_str()) == PathKind::kNothing) return state;
  state.present = true;
  ReleaseRecordParser parser([&state](const ReleaseFileLine& line) {
    state.files.Add(line.name);
    return true;
  });
  state.readable = ReadReleaseFile(path, &parser);
  // Names were added while the record streamed in, so those taken before the failure are dropped.
  if (!state.readable) state.files.clear();
  if (state.readable) state.header = parser.header();
  return state;
}

}  // namespace updater
