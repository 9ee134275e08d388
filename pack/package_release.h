// The release record a package carries (updater.release): the version the package makes, the
// release it must be applied over, and every file of the new release with its size and SHA-256.
#ifndef PACK_PACKAGE_RELEASE_H_
#define PACK_PACKAGE_RELEASE_H_

#include <string>

#include "core/os/system_error.h"
#include "core/support/file_time.h"
#include "pack/release_plan.h"

namespace updater {

// The release a --since package must be applied over: the one `installed/updater.release` names,
// else `given` (--since-release). False with `*failure` saying why when there is neither, when
// the two differ, when the record cannot be read or `given` is no version.
bool ChooseSinceVersion(const std::wstring& installed, const std::string& given,
                        std::string* version, std::wstring* failure);

// Fills `plan->record` for release `version` (plan->sinceVersion and product set already): every
// file of the new release but a record of its own, with its SHA-256 read now. A record in either
// release folder is left out of the plan, as the package carries its own. False with `failure` set
// when a file cannot be read.
bool MakeReleaseRecord(const std::string& version, ReleasePlan* plan, PlanFailure* failure);

// The record entry's date: the newest of the release's file entries (the record changes when
// one of them does), so that the same release packs to the same bytes.
DosDateTime ReleaseRecordDate(const ReleasePlan& plan);

// Writes `plan.record` to a new file at `path`; false with `error` set when it cannot.
bool WriteReleaseRecord(const ReleasePlan& plan, const std::wstring& path, SystemError* error);

}  // namespace updater

#endif  // PACK_PACKAGE_RELEASE_H_
