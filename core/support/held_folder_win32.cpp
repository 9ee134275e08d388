// Windows side of the held folder: every folder from the drive or share down is opened without
// following a reparse point, refused when it is one, and held open without sharing deletion, so
// that none of them can be renamed or replaced while it is used, and (all but the last) without
// sharing writing, so that none of them can be turned into a junction meanwhile.
#include "core/support/held_folder.h"

#include <windows.h>

#include "core/os/files.h"
#include "core/support/held_folder_win32.h"
#include "os/native_handle_win32.h"

namespace updater {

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

bool IsPlainFile(std::uint32_t attributes) {
  return (attributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

unsigned long FolderSharing(bool last, bool renamedInto) {
  // Writing is not shared: a folder becomes a junction only through a handle that may write it.
  // A folder that a file is renamed into must share it, because the rename opens that folder
  // for adding a file; its writer keeps a file of its own in it meanwhile, and a folder with a
  // file in it cannot become a junction.
  return last && renamedInto ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
}

std::wstring VerbatimPath(const std::wstring& path) {
  // With the prefix, a name such as NUL or COM1 names a file in the folder, never a device.
  if (path.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

namespace {

ReachRefusal RefusalOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
      return ReachRefusal::kMissing;
    default:
      return ReachRefusal::kFailed;
  }
}

ReachRefusal Refuse(ReachRefusal refusal, DWORD error) {
  SetLastError(error);
  return refusal;
}

}  // namespace

HeldFolder::HeldFolder(const std::wstring& folder, FolderUse use) {
  std::size_t start = RootLength(folder);
  if (start == 0) {
    refusal_ = Refuse(ReachRefusal::kFailed, ERROR_BAD_PATHNAME);
    return;
  }
  std::wstring path = folder.substr(0, start);
  if (path.back() != L'\\') path.push_back(L'\\');
  while (start < folder.size()) {
    std::size_t end = folder.find(L'\\', start);
    if (end == std::wstring::npos) end = folder.size();
    const std::wstring name = folder.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    path += name;
    const bool last = folder.find_first_not_of(L'\\', start) == std::wstring::npos;
    // Listing access, so that the missing FILE_SHARE_DELETE holds against a rename.
    NativeHandle handle(AsValue(
        CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                    FolderSharing(last, use == FolderUse::kRenameInto), nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
    BY_HANDLE_FILE_INFORMATION info;
    if (!handle.valid() || !GetFileInformationByHandle(AsHandle(handle), &info)) {
      refusal_ = RefusalOf(GetLastError());
      held_.clear();
      return;
    }
    if (!MayPassThrough(info.dwFileAttributes)) {
      const bool reparse = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      refusal_ = reparse ? Refuse(ReachRefusal::kUnsafePath, ERROR_CANT_ACCESS_FILE)
                         : Refuse(ReachRefusal::kMissing, ERROR_DIRECTORY);
      held_.clear();
      return;
    }
    held_.push_back(std::move(handle));
    path.push_back(L'\\');
  }
  path_ = path;
  valid_ = true;
  refusal_ = ReachRefusal::kNone;
}

NativeHandle HeldFolder::CreateNew(const std::wstring& name) const {
  if (!valid_) return NativeHandle();
  return NativeHandle(
      AsValue(CreateFileW((path_ + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
}

NativeHandle HeldFolder::OpenFile(const std::wstring& name, ReachRefusal* refusal) const {
  if (!valid_) {
    *refusal = refusal_;
    return NativeHandle();
  }
  // The reparse point itself is opened, never what it points at, and then refused. Deletion
  // access, so that the file can be removed through this handle; nobody else may write, rename
  // or remove it while it is open.
  NativeHandle file(AsValue(CreateFileW(VerbatimPath(path_ + name).c_str(), GENERIC_READ | DELETE,
                                        FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
  if (!file.valid()) {
    const DWORD code = GetLastError();
    // A folder cannot be opened as a file at all: say what it is.
    const DWORD attributes = GetFileAttributesW(VerbatimPath(path_ + name).c_str());
    const bool folder = code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
                        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    *refusal = folder ? Refuse(ReachRefusal::kNotRegular, code) : Refuse(RefusalOf(code), code);
    return file;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(AsHandle(file), &info)) {
    const DWORD code = GetLastError();
    file.reset();
    *refusal = Refuse(ReachRefusal::kFailed, code);
    return file;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    file.reset();
    *refusal = Refuse(ReachRefusal::kUnsafePath, ERROR_CANT_ACCESS_FILE);
    return file;
  }
  if (!IsPlainFile(info.dwFileAttributes) || GetFileType(AsHandle(file)) != FILE_TYPE_DISK) {
    file.reset();
    *refusal = Refuse(ReachRefusal::kNotRegular, ERROR_CANT_ACCESS_FILE);
    return file;
  }
  *refusal = ReachRefusal::kNone;
  return file;
}

bool HeldFolder::Remove(const std::wstring& name) const {
  return valid_ && DeleteFileW((path_ + name).c_str()) != 0;
}

bool HeldFolder::RemoveOpened(const std::wstring& /*name*/, const NativeHandle& file) const {
  // Marked through the handle, so it is this file whatever its name is now.
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = TRUE;
  return valid_ && SetFileInformationByHandle(AsHandle(file), FileDispositionInfo, &disposition,
                                              sizeof(disposition)) != 0;
}

bool HeldFolder::Replace(const std::wstring& from, const std::wstring& to) const {
  return valid_ &&
         MoveFileExW((path_ + from).c_str(), (path_ + to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace updater
