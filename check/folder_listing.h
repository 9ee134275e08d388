// What the package check asks of the operating system beyond the updater's own needs: the names
// in a folder. One implementation per platform: folder_listing_win32.cpp, folder_listing_posix.cpp.
#ifndef CHECK_FOLDER_LISTING_H_
#define CHECK_FOLDER_LISTING_H_

#include <string>
#include <vector>

// Names of the files (not folders) directly in `folder`, in no set order; false when it cannot
// be read.
bool ListFiles(const std::wstring& folder, std::vector<std::wstring>* names);

#endif  // CHECK_FOLDER_LISTING_H_
