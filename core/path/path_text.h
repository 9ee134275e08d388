// Paths as text: joining, trimming, resolving inside a folder and splitting, before anything
// touches the disk.
#ifndef CORE_PATH_PATH_TEXT_H_
#define CORE_PATH_PATH_TEXT_H_

#include <string>

namespace updater {

// True for both separators a path or an entry name may use, '/' and '\\'.
bool IsSeparator(wchar_t c);

// `folder` joined with `name`, or empty when the result would not fit kPathCapacity.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);

// `path` without one trailing separator (a lone root separator stays).
std::wstring WithoutTrailingSeparator(std::wstring path);

// `path` as the platform resolves it when that lies inside `folder` (or is `folder` itself,
// where `folderItself` allows); else empty. Resolved by text, before anything touches the disk.
std::wstring ResolveInside(const std::wstring& path, const std::wstring& folder, bool folderItself);

// `path` (a full path at or below `root`) relative to `root`, with '/' between its parts; empty
// for the root itself.
std::wstring RelativePath(const std::wstring& root, const std::wstring& path);

// The last component of a full path.
std::wstring NameOfPath(const std::wstring& path);

// The unit that every spelling a case-blind comparison could take as equal shares at one place:
// ASCII letters folded, and every letter with a non-ASCII case partner (and all non-ASCII)
// merged. Names whose units all match may be the same name; others never are.
inline wchar_t CaseBlindUnit(wchar_t c) {
  if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  if (c > 0x7F || c == L'i' || c == L'k' || c == L's') c = L'*';
  return c;
}

// The full form of `path` split after its last separator into `*folder` (which keeps the
// separator) and `*name`; false for an empty path, one that ends with a separator (a folder,
// whatever the full form makes of it) and one that has no full form.
bool SplitFullPath(const std::wstring& path, std::wstring* folder, std::wstring* name);

}  // namespace updater

#endif  // CORE_PATH_PATH_TEXT_H_
