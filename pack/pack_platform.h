// What updater-pack asks of the operating system beyond the updater's own calls. One
// implementation per platform: pack_platform_win32.cpp and pack_platform_posix.cpp.
#ifndef PACK_PACK_PLATFORM_H_
#define PACK_PACK_PLATFORM_H_

#include <cstdint>
#include <string>
#include <vector>

#include "updater/platform.h"

// A file or folder as its folder lists it.
struct FolderItem {
  std::wstring name;  // one component
  bool folder = false;
  std::uint64_t size = 0;  // bytes, for a file
  std::int64_t time = 0;   // last modification, whole seconds since 1970 UTC, rounded down
};

// Every file and folder directly in `folder` (links followed, as the updater follows them), in
// no set order; false, with the system's account, when the folder cannot be read.
bool ListFolder(const std::wstring& folder, std::vector<FolderItem>* items, SystemError* error);

// The size and time of the file at `path` as ListFolder gives them; false when it cannot be read.
bool ReadFileFacts(const std::wstring& path, FolderItem* facts, SystemError* error);

// Seconds east of UTC in force now: the offset with which the updater reads an entry's local
// date and time when it stamps a file.
std::int64_t LocalOffsetNow();

// True when standard output is a terminal (a console on Windows).
bool OutputIsTerminal();

// Shows `text` on the terminal's last line, to be written over by the next call; empty text
// clears the line.
void ShowProgress(const std::wstring& text);

#endif  // PACK_PACK_PLATFORM_H_
