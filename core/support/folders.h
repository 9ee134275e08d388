// Folder and path helpers. Paths use the platform's separator (kPathSeparator).
#ifndef CORE_SUPPORT_FOLDERS_H_
#define CORE_SUPPORT_FOLDERS_H_

#include <string>

namespace updater {

// Text of `path` before its last separator; empty when it holds none.
std::wstring DirectoryOfPath(const std::wstring& path);

// Folder holding the running updater, without a trailing separator; empty on failure.
std::wstring ModuleDirectory();

// True when the folder (trailing separator allowed) exists on return, made with its missing
// ancestors if need be; false for null, empty, or something other than a folder in the way.
bool MakeFolder(const wchar_t* path);

// True when the folder that is to hold file `path` exists on return.
bool MakeParentFolder(const wchar_t* path);

}  // namespace updater

#endif  // CORE_SUPPORT_FOLDERS_H_
