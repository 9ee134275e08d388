#include "core/path/path_text.h"

#include "core/os/paths.h"

namespace updater {

namespace {

// True when `path` is `folder` or lies below it; both are full paths.
bool IsWithin(const std::wstring& path, const std::wstring& folder) {
  if (path.compare(0, folder.size(), folder) != 0) return false;
  return path.size() == folder.size() || IsSeparator(path[folder.size()]) ||
         (!folder.empty() && IsSeparator(folder.back()));
}

}  // namespace

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
  std::wstring joined;
  joined.reserve(folder.size() + 1 + name.size());
  joined.append(folder);
  if (!folder.empty() && !IsSeparator(folder.back())) joined.push_back(kPathSeparator);
  joined.append(name);
  if (joined.size() >= kPathCapacity) return std::wstring();
  return joined;
}

std::wstring WithoutTrailingSeparator(std::wstring path) {
  if (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
  return path;
}

std::wstring ResolveInside(const std::wstring& path, const std::wstring& folder,
                           bool folderItself) {
  const std::wstring full = WithoutTrailingSeparator(FullPath(path.c_str()));
  const std::wstring root = WithoutTrailingSeparator(FullPath(folder.c_str()));
  if (full.empty() || root.empty() || !IsWithin(full, root)) return std::wstring();
  if (!folderItself && full.size() == root.size()) return std::wstring();
  return full;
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

std::wstring NameOfPath(const std::wstring& path) {
  const std::size_t separator = path.rfind(kPathSeparator);
  return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

bool SplitFullPath(const std::wstring& path, std::wstring* folder, std::wstring* name) {
  if (path.empty() || path.back() == kPathSeparator) return false;
  const std::wstring full = FullPath(path.c_str());
  const std::size_t cut = full.rfind(kPathSeparator);
  if (full.empty() || cut == std::wstring::npos || cut + 1 == full.size()) return false;
  *folder = full.substr(0, cut + 1);
  *name = full.substr(cut + 1);
  return true;
}

}  // namespace updater
