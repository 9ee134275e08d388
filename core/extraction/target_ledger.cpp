/*
 * Keeps nodes in a vector in order of first record and finds them through buckets of indices. A
 * new node goes into both together and none is removed, so an index stays good. A pointer from
 * Find may dangle once another node is added.
 */
#include "core/extraction/target_ledger.h"
#include "core/os/paths.h"

#include <utility>

namespace updater {

namespace {

// A key shared by every spelling that SamePath could take as equal.
std::wstring BucketKey(const std::wstring& path) {
  std::wstring key(path);
  for (wchar_t& c : key) c = SamePathUnit(c);
  return key;
}

}  // namespace

std::size_t TargetLedger::IndexOf(const std::wstring& path) const {
  const auto bucket = buckets_.find(BucketKey(path));
  if (bucket == buckets_.end()) return nodes_.size();
  for (const std::size_t index : bucket->second) {
    // Paths that share a key may still differ, so SamePath has the last word.
    if (SamePath(nodes_[index].path, path)) return index;
  }
  return nodes_.size();
}

const LedgerNode* TargetLedger::Find(const std::wstring& path) const {
  const std::size_t index = IndexOf(path);
  return index < nodes_.size() ? &nodes_[index] : nullptr;
}

void TargetLedger::RecordFolder(const std::wstring& path, std::size_t entry) {
  LedgerNode node;
  node.path = path;
  node.kind = PathKind::kFolder;
  node.entry = entry;
  buckets_[BucketKey(path)].push_back(nodes_.size());
  nodes_.push_back(std::move(node));
}

void TargetLedger::RecordFile(const std::wstring& path, std::size_t entry, std::uint64_t bytes,
                              bool stamped, DosDateTime dosDate) {
  const std::size_t index = IndexOf(path);
  if (index == nodes_.size()) {
    LedgerNode added;
    added.path = path;
    added.kind = PathKind::kOther;
    buckets_[BucketKey(path)].push_back(index);
    nodes_.push_back(std::move(added));
  }
  LedgerNode* node = &nodes_[index];
  // A rewrite keeps the first path and kind: entries 36 then 41 leave entry 41 and writers 36, 41.
  node->entry = entry;
  node->bytes = bytes;
  node->stamped = stamped;
  node->dosDate = dosDate;
  node->writers.push_back(entry);
}

}  // namespace updater
