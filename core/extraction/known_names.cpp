#include "core/extraction/known_names.h"

#include <algorithm>

#include "core/os/paths.h"
#include "core/path/path_text.h"
#include "core/support/folder_listing.h"

namespace updater {

namespace {

constexpr std::size_t kFirstSlots = 1 << 12;

// FNV-1a over the case-blind units of `folder`, a separator and `name`: spellings that may name
// the same file share a hash. Never 0, which marks an empty slot.
std::uint32_t HashOf(const wchar_t* folder, std::size_t folderSize, const wchar_t* name,
                     std::size_t nameSize) {
  std::uint32_t hash = 2166136261u;
  const auto add = [&hash](wchar_t c) {
    hash ^= static_cast<std::uint32_t>(static_cast<std::uint32_t>(CaseBlindUnit(c)));
    hash *= 16777619u;
  };
  for (std::size_t i = 0; i < folderSize; ++i) add(folder[i]);
  add(L'/');
  for (std::size_t i = 0; i < nameSize; ++i) add(name[i]);
  return hash == 0 ? 1 : hash;
}

// Where `path` splits into its folder and its name; npos for a path with no folder to list.
std::size_t CutOf(const std::wstring& path) {
  const std::size_t cut = path.rfind(kPathSeparator);
  if (cut == std::wstring::npos || cut == 0 || cut + 1 == path.size()) return std::wstring::npos;
  return cut;
}

std::uint32_t HashOfPath(const std::wstring& path, std::size_t cut) {
  return HashOf(path.data(), cut, path.data() + cut + 1, path.size() - cut - 1);
}

}  // namespace

bool KnownNames::SurelyAbsent(const std::wstring& path) {
  const std::size_t cut = CutOf(path);
  if (full_ || cut == std::wstring::npos || !Listed(path.substr(0, cut))) return false;
  return !full_ && !Contains(HashOfPath(path, cut));
}

void KnownNames::Made(const std::wstring& path) {
  const std::size_t cut = CutOf(path);
  if (!full_ && cut != std::wstring::npos) Insert(HashOfPath(path, cut));
  // A folder made there by anyone else may hold anything: it is listed again when asked about.
  listed_.erase(path);
  unlisted_.erase(path);
}

void KnownNames::MadeEmptyFolder(const std::wstring& path) {
  Made(path);
  if (!full_) listed_.insert(path);
}

bool KnownNames::Listed(const std::wstring& folder) {
  if (listed_.count(folder) > 0) return true;
  if (unlisted_.count(folder) > 0) return false;
  // A folder that cannot be listed (missing, say) is asked about path by path, as is one whose
  // names do not all fit.
  const bool whole = ForEachName(folder, [this, &folder](const std::wstring& name) {
    if (!full_) Insert(HashOf(folder.data(), folder.size(), name.data(), name.size()));
  });
  // A folder that is not there holds nothing, until something makes it (see Made).
  if (!full_ && (whole || QueryPathKind(folder.c_str()) == PathKind::kNothing)) {
    listed_.insert(folder);
    return true;
  }
  if (!full_) unlisted_.insert(folder);
  return false;
}

void KnownNames::Insert(std::uint32_t hash) {
  if (Contains(hash)) return;
  if (used_ + 1 > kMostNames) {
    // Nothing is known absent any more: the memory stays as it is.
    full_ = true;
    listed_.clear();
    unlisted_.clear();
    return;
  }
  if (2 * (used_ + 1) > slots_.size()) {
    std::vector<std::uint32_t> old(std::max(kFirstSlots, 2 * slots_.size()), 0);
    old.swap(slots_);
    used_ = 0;
    for (const std::uint32_t kept : old) {
      if (kept != 0) Insert(kept);
    }
  }
  std::size_t at = static_cast<std::size_t>(hash) & (slots_.size() - 1);
  while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
  slots_[at] = hash;
  ++used_;
}

bool KnownNames::Contains(std::uint32_t hash) const {
  if (slots_.empty()) return false;
  for (std::size_t at = static_cast<std::size_t>(hash) & (slots_.size() - 1); slots_[at] != 0;
       at = (at + 1) & (slots_.size() - 1)) {
    if (slots_[at] == hash) return true;
  }
  return false;
}

}  // namespace updater
