#include "updater/support/folder_listing.h"

#include <windows.h>

namespace {

// Owns a search handle of FindFirstFileW.
class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  ~FindHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) (void)FindClose(handle_);  // nothing to lose
  }
  // A copy would close the same search a second time.
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

bool ForEachFile(const std::wstring& folder,
                 const std::function<void(const std::wstring& name)>& visit) {
  WIN32_FIND_DATAW found;
  // Closed by the destructor, so also when visit throws.
  FindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &found));
  if (search.get() == INVALID_HANDLE_VALUE) return false;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      visit(found.cFileName);
    }
  } while (FindNextFileW(search.get(), &found));
  return true;
}

// Only the last name is corrected: if the disk holds Tool.exe, C:\APPS\TOOL.EXE becomes
// C:\APPS\Tool.exe. A path that is not found comes back as given.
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
