// The unpack step of an update run.
#ifndef UPDATER_UNPACK_STEP_H_
#define UPDATER_UNPACK_STEP_H_

#include <string>

#include "core/signing/signed_file.h"
#include "updater/run_report.h"
#include "updater/run_request.h"

namespace updater {

// What the step decided: whether it judged the package at all, and if so whether the update
// stands (the package was extracted whole).
struct UnpackResult {
  bool judged = false;
  bool applied = false;
};

// With the unpack position given, announces the package; when `request.unpack` extracts it into
// `updaterFolder`, pauses, deletes it and judges the update by the extraction. Notes what it did
// in `record`, with every entry's account when `keepEntries` is set.
// In signed mode (`record->key` present) it extracts only a package whose signature holds, from
// the updater's own copy: `moved` when the move put that copy at the package path (else not
// valid), else one made now; a refused package is neither extracted nor deleted, and the update
// does not stand. Neither does a package that the installed release record (updater.release)
// refuses. `moved` is closed or removed before the step returns.
UnpackResult RunUnpackStep(const RunRequest& request, const std::wstring& updaterFolder,
                           VerifiedCopy moved, bool keepEntries, RunRecord* record);

}  // namespace updater

#endif  // UPDATER_UNPACK_STEP_H_
