// The release records' account in JSON, shared by the update report and the package check.
#ifndef CORE_REPORT_RELEASE_JSON_H_
#define CORE_REPORT_RELEASE_JSON_H_

#include <string>

#include "core/release/release_decision.h"

namespace updater {

// {"version", "since", "readable"} for one side's record; "null" when it has none.
std::wstring ReleaseStateAsJson(const ReleaseState& state);

// {"package": ..., "installed": ..., "refusal": code or null}.
std::wstring ReleaseCheckAsJson(const ReleaseCheck& check);

}  // namespace updater

#endif  // CORE_REPORT_RELEASE_JSON_H_
