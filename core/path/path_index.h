// A set of paths, each kept once in a compact buffer and numbered in the order it came, found as
// the platform compares names (SamePath): a few dozen bytes a path, for lists of every file a
// release holds.
#ifndef CORE_PATH_PATH_INDEX_H_
#define CORE_PATH_PATH_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace updater {

class PathIndex {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // Paths that begin with `prefix` (the folder all of them lie in, say) are kept without it.
  explicit PathIndex(std::wstring prefix = std::wstring()) : prefix_(std::move(prefix)) {}

  // The number of the path SamePath takes as `path`, or kNone.
  std::size_t Find(const std::wstring& path) const;
  // The number of the path SamePath takes as `path`, added (as spelled here) when there is none;
  // kNone once the index holds as many paths as it can number.
  std::size_t Add(const std::wstring& path);
  // The path numbered `number`, as spelled when it was added.
  std::wstring PathAt(std::size_t number) const;
  std::size_t size() const { return starts_.size(); }

 private:
  // The slot that holds `path`, or the empty slot where it would go.
  std::size_t SlotOf(const std::wstring& path, std::uint32_t hash) const;
  void Grow();

  std::wstring prefix_;
  std::string units_;  // every path's code units, 7 bits to a byte, one after another
  std::vector<std::uint64_t> starts_;  // where each path's units begin in units_
  // Open addressing: the path's hash in the high half, its number plus one in the low; 0 is empty.
  std::vector<std::uint64_t> slots_;
};

}  // namespace updater

#endif  // CORE_PATH_PATH_INDEX_H_
