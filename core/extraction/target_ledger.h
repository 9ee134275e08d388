// What the entries of one walk made and wrote in the target, in the order of its first
// appearance: which entry made each folder and last wrote each file.
#ifndef CORE_EXTRACTION_TARGET_LEDGER_H_
#define CORE_EXTRACTION_TARGET_LEDGER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/extraction/entry_report.h"
#include "core/os/paths.h"
#include "core/support/file_time.h"

namespace updater {

// One thing an entry made or wrote.
struct LedgerNode {
  std::wstring path;  // full path, spelled as the first one to make it spelled it
  PathKind kind = PathKind::kNothing;
  std::size_t entry = kInstalled;  // the entry that made or last wrote it
  std::uint64_t bytes = 0;         // a file's length after its last write
  bool stamped = false;            // its last write ended with the entry's time stamp
  DosDateTime dosDate = 0;
  std::vector<std::size_t> writers;  // every entry that (re)wrote this file, in order
};

class TargetLedger {
 public:
  // The node at `path` as the platform compares names, or null when no entry made one there.
  const LedgerNode* Find(const std::wstring& path) const;

  void RecordFolder(const std::wstring& path, std::size_t entry);
  // Records that `entry` (re)wrote the file at `path` with `bytes` bytes.
  void RecordFile(const std::wstring& path, std::size_t entry, std::uint64_t bytes, bool stamped,
                  DosDateTime dosDate);

  const std::vector<LedgerNode>& nodes() const { return nodes_; }

 private:
  // Index in nodes_ of what an entry made at `path`, or nodes_.size() when nothing.
  std::size_t IndexOf(const std::wstring& path) const;

  std::vector<LedgerNode> nodes_;
  // Nodes by a key that every spelling SamePath takes as equal shares, to keep lookups short.
  std::unordered_map<std::wstring, std::vector<std::size_t>> buckets_;
};

}  // namespace updater

#endif  // CORE_EXTRACTION_TARGET_LEDGER_H_
