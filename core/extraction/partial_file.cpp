/*
 * Builds and recognises the names of temporary files, creates the files under successive numbers,
 * and clears away leftovers. Both name functions rest on the same prefix, digit count and suffix.
 * RemovePartialFiles passes over every name that IsPartialFileName refuses, so a change to the
 * pattern must reach both functions or leftovers stay.
 */
#include "core/extraction/partial_file.h"

#include "core/os/files.h"
#include "core/os/paths.h"
#include "core/path/path_text.h"
#include "core/support/folder_listing.h"

namespace updater {

namespace {

const wchar_t kPrefix[] = L".updater-";
const wchar_t kSuffix[] = L".partial";
constexpr std::size_t kPrefixLength = sizeof(kPrefix) / sizeof(kPrefix[0]) - 1;
constexpr std::size_t kSuffixLength = sizeof(kSuffix) / sizeof(kSuffix[0]) - 1;
constexpr std::size_t kDigits = 16;

}  // namespace

std::wstring PartialFileName(std::uint64_t n) {
  std::wstring name(kPrefix);
  // Highest digit first, leading zeros kept: 26 gives fourteen zeros, then "1a".
  for (int shift = 60; shift >= 0; shift -= 4) {
    name.push_back(L"0123456789abcdef"[(n >> shift) & 0xF]);
  }
  return name + kSuffix;
}

bool IsPartialFileName(const std::wstring& name) {
  // Checked first, so that the offsets below stay inside the name.
  if (name.size() != kPrefixLength + kDigits + kSuffixLength) return false;
  if (name.compare(0, kPrefixLength, kPrefix) != 0) return false;
  if (name.compare(kPrefixLength + kDigits, kSuffixLength, kSuffix) != 0) return false;
  for (std::size_t i = kPrefixLength; i < kPrefixLength + kDigits; ++i) {
    const wchar_t c = name[i];
    // Capitals are refused, since PartialFileName writes none.
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
  }
  return true;
}

NativeHandle PartialFileNumbers::Create(
    const std::wstring& folder, int attempts,
    const std::function<NativeHandle(const std::wstring&)>& create, std::wstring* path) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    *path = JoinPath(folder, PartialFileName(next_));
    // The number is spent before the attempt, so neither a taken name nor that of a file made is
    // tried again.
    next_ = direction_ == Direction::kUp ? next_ + 1 : next_ - 1;
    NativeHandle file = create(*path);
    if (file.valid()) return file;
    if (QueryPathKind(path->c_str()) == PathKind::kNothing) break;
  }
  path->clear();
  return NativeHandle();
}

void RemovePartialFiles(const std::wstring& folder) {
  // A folder that cannot be read holds nothing this run could remove either.
  (void)ForEachFile(folder, [&folder](const std::wstring& name) {
    if (!IsPartialFileName(name)) return;
    // One that a running process still holds is its own: it stays.
    (void)RemoveFileNotHeld(JoinPath(folder, name));
  });
}

}  // namespace updater
