// Windows side of the report's folder: every folder from the drive or share down is opened
// without following a reparse point, refused when it is one, and held open without sharing
// deletion, so that none of them can be renamed or replaced while the report is written.
#include "updater/report/report_folder.h"

#include <windows.h>

#include "os/native_handle_win32.h"
#include "updater/report/report_folder_win32.h"

using updater::AsHandle;
using updater::AsValue;

std::size_t RootLength(const std::wstring& path) {
  if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return 3;
  if (path.compare(0, 2, L"\\\\") != 0 || path.compare(0, 3, L"\\\\?") == 0 ||
      path.compare(0, 3, L"\\\\.") == 0) {
    return 0;
  }
  const std::size_t server = path.find(L'\\', 2);
  if (server == std::wstring::npos || server == 2 || server + 1 == path.size()) return 0;
  const std::size_t share = path.find(L'\\', server + 1);
  if (share == server + 1) return 0;
  return share == std::wstring::npos ? path.size() : share + 1;
}

bool MayPassThrough(std::uint32_t attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

ReportFolder::ReportFolder(const std::wstring& folder) {
  std::size_t start = RootLength(folder);
  if (start == 0) return;
  std::wstring path = folder.substr(0, start);
  if (path.back() != L'\\') path.push_back(L'\\');
  while (start < folder.size()) {
    std::size_t end = folder.find(L'\\', start);
    if (end == std::wstring::npos) end = folder.size();
    const std::wstring name = folder.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    path += name;
    // Listing access, so that the missing FILE_SHARE_DELETE holds against a rename.
    NativeHandle handle(
        AsValue(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
    BY_HANDLE_FILE_INFORMATION info;
    if (!handle.valid() || !GetFileInformationByHandle(AsHandle(handle), &info) ||
        !MayPassThrough(info.dwFileAttributes)) {
      held_.clear();
      return;
    }
    held_.push_back(std::move(handle));
    path.push_back(L'\\');
  }
  path_ = path;
  valid_ = true;
}

NativeHandle ReportFolder::CreateNew(const std::wstring& name) const {
  if (!valid_) return NativeHandle();
  return NativeHandle(
      AsValue(CreateFileW((path_ + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
}

bool ReportFolder::Remove(const std::wstring& name) const {
  return valid_ && DeleteFileW((path_ + name).c_str()) != 0;
}

bool ReportFolder::Replace(const std::wstring& from, const std::wstring& to) const {
  return valid_ &&
         MoveFileExW((path_ + from).c_str(), (path_ + to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}
