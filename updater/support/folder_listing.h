// What a folder holds, as the operating system lists it. One implementation per platform:
// folder_listing_win32.cpp, folder_listing_posix.cpp.
#ifndef UPDATER_SUPPORT_FOLDER_LISTING_H_
#define UPDATER_SUPPORT_FOLDER_LISTING_H_

#include <functional>
#include <string>

// Calls `visit` with the name of every file (not folder) directly in `folder`, in no set order,
// one at a time, so that a folder of any size costs no memory; false when it cannot be read.
bool ForEachFile(const std::wstring& folder,
                 const std::function<void(const std::wstring& name)>& visit);

// `path` (a full path) with its last component spelled as its folder holds it, where names are
// compared without regard to case; `path` itself elsewhere or when nothing is there.
std::wstring SpelledOnDisk(const std::wstring& path);

#endif  // UPDATER_SUPPORT_FOLDER_LISTING_H_
