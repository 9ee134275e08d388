// The target folder as extraction would leave it, kept in memory: folders made and files written
// by earlier entries, over what the folder held before. Nothing here touches the disk.
#ifndef CHECK_TARGET_SIMULATION_H_
#define CHECK_TARGET_SIMULATION_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "updater/platform.h"
#include "updater/support/file_time.h"

// Stands for "no entry": the thing was in the folder before.
constexpr std::size_t kInstalled = static_cast<std::size_t>(-1);

// One thing in the simulated folder.
struct SimulatedNode {
  std::wstring path;  // full path, spelled as the first one to make it spelled it
  PathKind kind = PathKind::kNothing;
  std::size_t entry = kInstalled;  // the entry that made or last wrote it
  std::uint64_t bytes = 0;         // a file's length after its last write
  bool stamped = false;            // its last write ended with the entry's time stamp
  DosDateTime dosDate = 0;
  std::vector<std::size_t> writers;  // every entry that (re)wrote this file, in order
};

// What making a folder gave.
struct FolderOutcome {
  bool made = false;                 // the folder exists afterwards
  std::vector<std::wstring> added;   // folders that did not exist before, outermost first
  std::wstring blockedAt;            // the first path in the way: a file, or a refused name
  std::size_t blocker = kInstalled;  // the entry that wrote that file
  bool refusedName = false;          // blockedAt names a folder the file system cannot hold
};

// `path` (a full path at or below `root`) relative to `root`, with '/' between its parts; empty
// for the root itself.
std::wstring RelativePath(const std::wstring& root, const std::wstring& path);

class TargetSimulation {
 public:
  // `root` is the target's full path (it exists); `before` says what lay at a full path below
  // it before extraction (always kNothing for an empty folder).
  TargetSimulation(std::wstring root, std::function<PathKind(const std::wstring&)> before);

  const std::wstring& root() const { return root_; }

  // What lies at `path` now; kInstalled in `entry` for what was there before. A thing made by
  // an entry is returned with its own spelling; for one there before, `path` as asked.
  SimulatedNode Find(const std::wstring& path) const;

  // Makes folder `path` (the root or below it) with the missing folders above it, one by one
  // as the updater does, stopping at the first that cannot be made.
  FolderOutcome MakeFolder(const std::wstring& path, std::size_t entry);

  // Records that `entry` (re)wrote the file at `path` with `bytes` bytes.
  void WriteFile(const std::wstring& path, std::size_t entry, std::uint64_t bytes, bool stamped,
                 DosDateTime dosDate);

  // Everything made or written by entries, in the order of its first appearance.
  const std::vector<SimulatedNode>& nodes() const { return nodes_; }

 private:
  // Index in nodes_ of what an entry made at `path`, or nodes_.size() when nothing.
  std::size_t IndexOf(const std::wstring& path) const;

  std::wstring root_;
  std::function<PathKind(const std::wstring&)> before_;
  std::vector<SimulatedNode> nodes_;
  // Nodes by a key that every spelling SamePath takes as equal shares, to keep lookups short.
  std::unordered_map<std::wstring, std::vector<std::size_t>> buckets_;
};

#endif  // CHECK_TARGET_SIMULATION_H_
