// What a folder holds, as the operating system lists it. One implementation per platform:
// folder_listing_win32.cpp, folder_listing_posix.cpp.
#ifndef CORE_SUPPORT_FOLDER_LISTING_H_
#define CORE_SUPPORT_FOLDER_LISTING_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/os/system_error.h"

namespace updater {

// Calls `visit` with the name of every file (not folder) directly in `folder`, in no set order,
// one at a time, so that a folder of any size costs no memory; false when it cannot be read.
bool ForEachFile(const std::wstring& folder,
                 const std::function<void(const std::wstring& name)>& visit);

// Calls `visit` with every name directly in `folder`, whatever it names, without looking at any
// (on Windows each short name too); false when the folder cannot be read.
bool ForEachName(const std::wstring& folder,
                 const std::function<void(const std::wstring& name)>& visit);

// A file or folder as its folder lists it.
struct FolderItem {
  std::wstring name;  // one component
  bool folder = false;
  std::uint64_t size = 0;  // bytes, for a file
  std::int64_t time = 0;   // last modification, whole seconds since 1970 UTC, rounded down
  // Its permission bits (07777), where the platform keeps a Unix mode with each file (Linux).
  bool hasMode = false;
  std::uint32_t mode = 0;
};

// Every file and folder directly in `folder` (links followed, as the updater follows them), in
// no set order; false, with the system's account, when the folder cannot be read.
bool ListFolder(const std::wstring& folder, std::vector<FolderItem>* items, SystemError* error);

// The size, time and mode of the file at `path` as ListFolder gives them; false when it cannot be
// read.
bool ReadFileFacts(const std::wstring& path, FolderItem* facts, SystemError* error);

// `path` (a full path) with its last component spelled as its folder holds it, where names are
// compared without regard to case; `path` itself elsewhere or when nothing is there.
std::wstring SpelledOnDisk(const std::wstring& path);

}  // namespace updater

#endif  // CORE_SUPPORT_FOLDER_LISTING_H_
