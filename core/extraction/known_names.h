// What listings found in the folders a target writes into, kept as hashes of the names (as a
// case-blind comparison sees them): a path whose name is not among them is surely absent, as far
// as the listing and what the target made since can tell, and costs the target no call.
#ifndef CORE_EXTRACTION_KNOWN_NAMES_H_
#define CORE_EXTRACTION_KNOWN_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace updater {

class KnownNames {
 public:
  // At most this many names are kept, in a table of at most twice as many 4-byte slots; past
  // that, nothing more is known absent and every path costs its call again.
  static constexpr std::size_t kMostNames = 1 << 15;

  // True only when the folder of `path` (a full path) was listed whole (or was not there), and
  // neither the listing nor anything made since holds a name that could be the one `path` ends
  // with. Lists a folder the first time a path in it is asked about.
  bool SurelyAbsent(const std::wstring& path);
  // Something now exists at `path` (a folder there is listed again before it is trusted).
  void Made(const std::wstring& path);
  // The folder at `path` was made just now, empty.
  void MadeEmptyFolder(const std::wstring& path);

 private:
  // True when the whole listing of `folder` is in the table.
  bool Listed(const std::wstring& folder);
  void Insert(std::uint32_t hash);
  bool Contains(std::uint32_t hash) const;

  std::unordered_set<std::wstring> listed_;  // folders as their paths spell them
  std::unordered_set<std::wstring> unlisted_;
  std::vector<std::uint32_t> slots_;  // open addressing; 0 is an empty slot
  std::size_t used_ = 0;
  bool full_ = false;
};

}  // namespace updater

#endif  // CORE_EXTRACTION_KNOWN_NAMES_H_
