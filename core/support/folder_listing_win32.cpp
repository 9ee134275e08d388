/*
 * Lists folders with the FindFirstFileW family and reads single files with GetFileAttributesExW.
 * The first search call already delivers an entry, so the loops handle it before asking for the
 * next one. Both sources report attributes, size and write time in the same form, and one helper
 * turns them into the shared item, with time counted from 1970.
 */
#include "core/os/system_error.h"
#include "core/support/folder_listing.h"

#include <windows.h>

namespace updater {

namespace {

// Owns a search handle of FindFirstFileW.
class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  // A failed search is marked by INVALID_HANDLE_VALUE, not null, so that is the value to test for.
  ~FindHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) (void)FindClose(handle_);  // nothing to lose
  }
  // A copy would close the same search handle twice.
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// A FILETIME counts steps of 100 nanoseconds, ten million to the second.
constexpr std::int64_t kTicksPerSecond = 10000000;
// From 1601 to 1970 are 369 years with 89 leap days, 134774 days of 86400 seconds.
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600LL;

std::int64_t SecondsSince1970(const FILETIME& time) {
  const std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  // Rounded down, also before 1970.
  std::int64_t seconds = ticks / kTicksPerSecond;
  // Division cuts toward zero: -1 tick gives 0 seconds with remainder -1, and this step makes it
  // -1. Counts from 1601 on are positive and need no correction.
  if (ticks % kTicksPerSecond < 0) --seconds;
  return seconds - kSecondsFrom1601To1970;
}

// Leaves hasMode and mode alone, so a new item keeps its default of having no mode.
void FillFacts(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, const FILETIME& written,
               FolderItem* item) {
  item->folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The high half counts units of 4 GiB, so it is widened before the shift: high 1 and low 0 give
  // 4294967296 bytes.
  item->size = item->folder ? 0 : (static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow;
  item->time = SecondsSince1970(written);
}

}  // namespace

bool ForEachFile(const std::wstring& folder,
                 const std::function<void(const std::wstring& name)>& visit) {
  WIN32_FIND_DATAW found;
  FindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &found));
  if (search.get() == INVALID_HANDLE_VALUE) return false;
  do {
    // Also drops "." and "..", which are listed as folders.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      visit(found.cFileName);
    }
  } while (FindNextFileW(search.get(), &found));
  return true;
}

bool ForEachName(const std::wstring& folder,
                 const std::function<void(const std::wstring& name)>& visit) {
  WIN32_FIND_DATAW found;
  FindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &found));
  if (search.get() == INVALID_HANDLE_VALUE) return false;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") visit(name);
    // A short name opens the same file as its long one.
    if (found.cAlternateFileName[0] != L'\0') visit(found.cAlternateFileName);
  } while (FindNextFileW(search.get(), &found));
  // FindNextFileW returns false at the end and on failure alike, and sets the last error in both
  // cases. It is read here before the search handle is closed.
  return GetLastError() == ERROR_NO_MORE_FILES;  // a listing cut short is no listing
}

// With "ReadMe.txt" on disk, "C:\Apps\README.TXT" comes back as "C:\Apps\ReadMe.txt". The folders
// in front keep the caller's spelling.
std::wstring SpelledOnDisk(const std::wstring& path) {
  const std::size_t separator = path.rfind(L'\\');
  // A pattern would match other names; such a name is refused before it is written anyway.
  if (separator == std::wstring::npos ||
      path.find_first_of(L"*?", separator) != std::wstring::npos) {
    return path;
  }
  WIN32_FIND_DATAW found;
  FindHandle search(FindFirstFileW(path.c_str(), &found));
  if (search.get() == INVALID_HANDLE_VALUE) return path;
  return path.substr(0, separator + 1) + found.cFileName;
}

bool ListFolder(const std::wstring& folder, std::vector<FolderItem>* items, SystemError* error) {
  WIN32_FIND_DATAW found;
  FindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &found));
  if (search.get() == INVALID_HANDLE_VALUE) {
    *error = LastSystemError();
    return false;
  }
  do {
    const std::wstring name = found.cFileName;
    // In a do-while loop `continue` goes to the condition, so the search still moves on.
    if (name == L"." || name == L"..") continue;
    FolderItem item;
    item.name = name;
    FillFacts(found.dwFileAttributes, found.nFileSizeHigh, found.nFileSizeLow,
              found.ftLastWriteTime, &item);
    items->push_back(std::move(item));
  } while (FindNextFileW(search.get(), &found));
  // On failure `items` keeps the entries gathered so far, so the result must be checked before
  // they are used.
  if (GetLastError() != ERROR_NO_MORE_FILES) {
    *error = LastSystemError();
    return false;
  }
  return true;
}

bool ReadFileFacts(const std::wstring& path, FolderItem* facts, SystemError* error) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    *error = LastSystemError();
    return false;
  }
  FillFacts(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime,
            facts);
  return true;
}

}  // namespace updater
