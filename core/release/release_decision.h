// Whether an installation accepts a package, from the two release records: the one the package
// carries and the one installed beside the updater. The updater and updater-check both decide
// here, before any entry is applied.
#ifndef CORE_RELEASE_RELEASE_DECISION_H_
#define CORE_RELEASE_RELEASE_DECISION_H_

#include <string>
#include <vector>

#include "core/release/release_names.h"
#include "core/release/release_record.h"

namespace updater {

// One side's record: absent, present but unreadable (damaged, malformed, more than one), or read.
struct ReleaseState {
  bool present = false;
  bool readable = true;
  ReleaseHeader header;                  // for a present, readable record
  ReleaseNames files;                    // the names its "file" lines give, each once
  std::vector<ReleaseFileLine> patches;  // the "file" lines shipped as patches, in its order
};

// Why a package is refused; kNone for one that applies.
enum class ReleaseRefusal {
  kNone,
  kDowngrade,          // its release is older than the installed one
  kWrongRelease,       // it must be applied over another release than the installed one (or none)
  kNoRelease,          // it carries no record, and the installation has one
  kUnreadable,         // a record (the package's or the installed one) cannot be read
  kWrongProduct,       // the installed record names a product, and the package's another (or none)
  kDeltaBaseMismatch,  // an installed file a patch is made against is not the one it needs
};

// What the updater knows of releases before it applies a package.
struct ReleaseCheck {
  ReleaseState package;
  ReleaseState installed;
  ReleaseRefusal refusal = ReleaseRefusal::kNone;
  // For kDeltaBaseMismatch: each patched file whose installed base differs, as the record names it.
  std::vector<std::string> baseDiffers;
};

// The decision: a package of the installed version always applies (a repair, or the same
// package again after a run that was cut off); an older one never; one made since a release
// only over that release; one without a record only where none is installed. An installation
// whose record names a product accepts only packages of that product; one whose record names
// none accepts a package of any product.
ReleaseRefusal DecideRelease(const ReleaseState& package, const ReleaseState& installed);

// The record in `folder` (a full path), read whole in bounded memory; absent when there is none.
ReleaseState ReadInstalledRelease(const std::wstring& folder);

}  // namespace updater

#endif  // CORE_RELEASE_RELEASE_DECISION_H_
