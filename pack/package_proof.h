// Proves a package before it ships: the updater's own walk over it, against a simulated copy of
// the installed release (or an empty folder), must leave exactly the new release's files, with
// their bytes and the times the updater gives them.
#ifndef PACK_PACKAGE_PROOF_H_
#define PACK_PACKAGE_PROOF_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/extraction/entry_report.h"
#include "pack/release_plan.h"

namespace updater {

struct PackageProof {
  std::vector<EntryReport> entries;       // the walk's account of every entry
  std::vector<std::wstring> differences;  // what the walk leaves otherwise than the release holds
  bool proven() const { return differences.empty(); }
};

// Walks `package` as the updater would over `plan.target` and compares what it leaves with the
// release, read again now (bytes as CRC-32 and length, times in the entries' 2-second steps at
// `offset`). `onBytes` (may be empty) hears each piece of a release file read.
PackageProof ProvePackage(const std::wstring& package, const ReleasePlan& plan, std::int64_t offset,
                          const std::function<void(std::uint64_t)>& onBytes);

}  // namespace updater

#endif  // PACK_PACKAGE_PROOF_H_
