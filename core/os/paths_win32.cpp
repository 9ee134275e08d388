#include "core/os/paths.h"

#include <windows.h>

#include "core/path/path_text.h"
#include "os/native_handle_win32.h"

namespace updater {

const wchar_t kPathSeparator = L'\\';

const std::size_t kPathCapacity = MAX_PATH;

PathKind QueryPathKind(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kNothing;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kFolder : PathKind::kOther;
}

bool CreateSingleFolder(const wchar_t* path) { return CreateDirectoryW(path, nullptr) != 0; }

bool CreateFixedModeFolder(const wchar_t* path) { return CreateDirectoryW(path, nullptr) != 0; }

bool RemoveEmptyFolder(const wchar_t* path) { return RemoveDirectoryW(path) != 0; }

std::wstring FullPath(const wchar_t* path) {
  if (path == nullptr || path[0] == L'\0') return std::wstring();
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetFullPathNameW(path, MAX_PATH, buffer, nullptr);
  // A path that does not fit comes back as the size it would need.
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  return std::wstring(buffer, length);
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

wchar_t SamePathUnit(wchar_t c) { return CaseBlindUnit(c); }

bool NameAllowed(const std::wstring& name) {
  // NTFS counts UTF-16 units. (Wine on a Linux file system counts UTF-8 bytes instead, so there a
  // long name of non-ASCII characters may still fail when its file is created.)
  constexpr std::size_t kLongestName = 255;
  if (name.size() > kLongestName) return false;
  // ':' too: NTFS reads "app.exe:x" as a stream of app.exe, "app.exe::$DATA" as app.exe itself.
  for (const wchar_t c : name) {
    if (c < L' ' || std::wcschr(L"<>:\"|?*", c) != nullptr) return false;
  }
  // A device name opens the device in any folder, with any extension: "con", "NUL .txt".
  std::wstring stem = name.substr(0, name.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.pop_back();
  static const wchar_t* const kDevices[] = {L"CON",  L"PRN",  L"AUX",  L"NUL",  L"COM1", L"COM2",
                                            L"COM3", L"COM4", L"COM5", L"COM6", L"COM7", L"COM8",
                                            L"COM9", L"LPT1", L"LPT2", L"LPT3", L"LPT4", L"LPT5",
                                            L"LPT6", L"LPT7", L"LPT8", L"LPT9"};
  for (const wchar_t* device : kDevices) {
    if (SamePath(stem, device)) return false;
  }
  return true;
}

}  // namespace updater
