// How an entry's name becomes a path below the target folder: the text rules alone, shared by
// every place that builds or compares such paths.
#ifndef CORE_EXTRACTION_ENTRY_PATH_H_
#define CORE_EXTRACTION_ENTRY_PATH_H_

#include <string>

namespace updater {

// True for both separators an entry name may use, '/' and '\\'.
bool IsSeparator(wchar_t c);

// `folder` joined with `name`, or empty when the result would not fit kPathCapacity.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);

// An entry name without a leading drive prefix ("X:").
const wchar_t* WithoutDrive(const wchar_t* name);

// The last component of an entry name, without a leading drive prefix.
const wchar_t* LastComponent(const wchar_t* name);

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

}  // namespace updater

#endif  // CORE_EXTRACTION_ENTRY_PATH_H_
