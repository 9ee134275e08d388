// The unpack step of an update run.
#ifndef UPDATER_UNPACK_STEP_H_
#define UPDATER_UNPACK_STEP_H_

#include <string>

#include "core/signing/signed_file.h"
#include "updater/run_report.h"

namespace updater {

// With argc >= 6 announces the package; when argv[5] is exactly "1" extracts it into
// `updaterFolder`, pauses, deletes it and sets `*verdict` to the extraction's result. Notes
// what it did in `record`, with every entry's account when `keepEntries` is set.
// In signed mode (`record->key` present) it extracts only a package whose signature holds, from
// the updater's own copy: `moved` when the move put that copy at the package path (may be null),
// else one made now; a refused package is neither extracted nor deleted, and the verdict is false.
// So is a package that the installed release record (updater.release) refuses.
void RunUnpackStep(int argc, const wchar_t* const* argv, const std::wstring& updaterFolder,
                   VerifiedCopy* moved, bool* verdict, bool keepEntries, RunRecord* record);

}  // namespace updater

#endif  // UPDATER_UNPACK_STEP_H_
