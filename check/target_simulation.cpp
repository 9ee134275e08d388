#include "check/target_simulation.h"

#include <utility>

namespace {

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// A key shared by every spelling that a case-blind comparison could take as equal: ASCII
// letters folded, and every letter with a non-ASCII case partner (and all non-ASCII) merged.
std::wstring BucketKey(const std::wstring& path) {
  std::wstring key(path);
  for (wchar_t& c : key) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c > 0x7F || c == L'i' || c == L'k' || c == L's') c = L'*';
  }
  return key;
}

}  // namespace

TargetSimulation::TargetSimulation(std::wstring root,
                                   std::function<PathKind(const std::wstring&)> before)
    : root_(std::move(root)), before_(std::move(before)) {
  while (root_.size() > 1 && IsSeparator(root_.back())) root_.pop_back();
}

std::size_t TargetSimulation::IndexOf(const std::wstring& path) const {
  const auto bucket = buckets_.find(BucketKey(path));
  if (bucket == buckets_.end()) return nodes_.size();
  for (const std::size_t index : bucket->second) {
    if (SamePath(nodes_[index].path, path)) return index;
  }
  return nodes_.size();
}

SimulatedNode TargetSimulation::Find(const std::wstring& path) const {
  const std::size_t index = IndexOf(path);
  if (index < nodes_.size()) return nodes_[index];
  SimulatedNode found;
  found.path = path;
  found.kind = SamePath(path, root_) ? PathKind::kFolder : before_(path);
  return found;
}

FolderOutcome TargetSimulation::MakeFolder(const std::wstring& path, std::size_t entry) {
  FolderOutcome outcome;
  std::wstring current = root_;
  const std::wstring rest = RelativePath(root_, path);
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t end = rest.find(L'/', start);
    if (end == std::wstring::npos) end = rest.size();
    const std::wstring part = rest.substr(start, end - start);
    start = end + 1;
    std::wstring joined = current;
    if (!IsSeparator(joined.back())) joined.push_back(kPathSeparator);
    joined.append(part);
    // Each folder on the way is named as the system resolves it: Windows drops trailing dots
    // and spaces, and a name of nothing else names no new folder at all.
    std::wstring next = FullPath(joined.c_str());
    while (next.size() > 1 && IsSeparator(next.back())) next.pop_back();
    if (next.size() <= current.size() || !SamePath(next.substr(0, current.size()), current)) {
      outcome.blockedAt = joined;
      outcome.refusedName = true;
      return outcome;
    }
    const SimulatedNode found = Find(next);
    if (found.kind == PathKind::kFolder) {
      current = found.path;
      continue;
    }
    if (found.kind == PathKind::kOther ||
        !NameAllowed(next.substr(next.rfind(kPathSeparator) + 1))) {
      outcome.blockedAt = found.kind == PathKind::kOther ? found.path : next;
      outcome.blocker = found.entry;
      outcome.refusedName = found.kind != PathKind::kOther;
      return outcome;
    }
    SimulatedNode node;
    node.path = next;
    node.kind = PathKind::kFolder;
    node.entry = entry;
    buckets_[BucketKey(next)].push_back(nodes_.size());
    nodes_.push_back(std::move(node));
    outcome.added.push_back(next);
    current = next;
  }
  outcome.made = true;
  return outcome;
}

void TargetSimulation::WriteFile(const std::wstring& path, std::size_t entry, std::uint64_t bytes,
                                 bool stamped, DosDateTime dosDate) {
  const std::size_t index = IndexOf(path);
  if (index == nodes_.size()) {
    SimulatedNode added;
    added.path = path;
    added.kind = PathKind::kOther;
    buckets_[BucketKey(path)].push_back(index);
    nodes_.push_back(std::move(added));
  }
  SimulatedNode* node = &nodes_[index];
  node->entry = entry;
  node->bytes = bytes;
  node->stamped = stamped;
  node->dosDate = dosDate;
  node->writers.push_back(entry);
}

std::wstring RelativePath(const std::wstring& root, const std::wstring& path) {
  std::wstring trimmed = root;
  while (trimmed.size() > 1 && IsSeparator(trimmed.back())) trimmed.pop_back();
  std::wstring rest;
  if (path.size() > trimmed.size()) {
    rest = path.substr(trimmed.size());
    while (!rest.empty() && IsSeparator(rest.front())) rest.erase(0, 1);
  }
  for (wchar_t& c : rest) {
    if (c == kPathSeparator) c = L'/';
  }
  return rest;
}
