#include "core/os/files.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "os/native_handle_win32.h"

namespace updater {

bool MoveFileReplacing(const std::wstring& from, const std::wstring& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) == 1;
}

bool RemoveFile(const std::wstring& path) { return DeleteFileW(path.c_str()) != 0; }

NativeHandle OpenFileForReading(const wchar_t* path) {
  NativeHandle file(AsValue(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr)));
  // A device name (CON, a serial port) or a pipe in a file's place is no file to read.
  if (file.valid() && GetFileType(AsHandle(file)) != FILE_TYPE_DISK) {
    file.reset();
    SetLastError(ERROR_CANT_ACCESS_FILE);
  }
  return file;
}

NativeHandle CreateNewFile(const wchar_t* path) {
  return NativeHandle(AsValue(
      CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

NativeHandle CreateUnnamedFile(const wchar_t* /*folder*/, bool* unsupported) {
  // A file without a name cannot be made here: the caller names its temporary file.
  *unsupported = true;
  SetLastError(ERROR_NOT_SUPPORTED);
  return NativeHandle();
}

bool NameUnnamedFile(const NativeHandle& /*file*/, const wchar_t* /*path*/) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

NativeHandle OpenFileForReplacing(const wchar_t* path) {
  return NativeHandle(AsValue(
      CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

NativeHandle CreateFileForWriting(const wchar_t* path) {
  return NativeHandle(AsValue(
      CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

NativeHandle CreateNewFileForCopy(const wchar_t* path) {
  // Shared for deletion only, so that it can be renamed into place while it stays open.
  return NativeHandle(AsValue(CreateFileW(path, GENERIC_READ | GENERIC_WRITE | DELETE,
                                          FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr)));
}

bool TakePermissionsOf(const wchar_t* /*replaced*/, const NativeHandle& /*file*/) {
  // A moved file keeps its security descriptor, and the copy was made in the destination's
  // folder: it has that folder's already.
  return true;
}

bool SizeOfFile(const NativeHandle& file, std::uint64_t* size) {
  LARGE_INTEGER value;
  if (!GetFileSizeEx(AsHandle(file), &value)) return false;
  *size = static_cast<std::uint64_t>(value.QuadPart);
  return true;
}

bool FreeSpaceIn(const wchar_t* folder, std::uint64_t* bytes) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(folder, &available, nullptr, nullptr)) return false;
  *bytes = available.QuadPart;
  return true;
}

const wchar_t kRunLockName[] = L".updater-run.lock";

bool HoldRunLock(const std::wstring& folder, NativeHandle* lock) {
  // Shared with nobody and gone once closed, also when the run is killed.
  const std::wstring path = folder + L"\\" + kRunLockName;
  NativeHandle held(AsValue(CreateFileW(
      path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr)));
  if (!held.valid()) return GetLastError() != ERROR_SHARING_VIOLATION;
  *lock = std::move(held);
  return true;
}

bool RemoveFileNotHeld(const std::wstring& path) {
  // A run holds its temporary files open without shared deletion: the deletion fails.
  return DeleteFileW(path.c_str()) != 0;
}

bool RenameOpenedFile(const NativeHandle& file, const std::wstring& /*from*/,
                      const std::wstring& to) {
  // Renamed through the handle, so that a later removal through it finds the file by its new
  // name.
  const std::size_t nameBytes = to.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(info->FileName, to.data(), nameBytes);
  return SetFileInformationByHandle(AsHandle(file), FileRenameInfo, info,
                                    static_cast<DWORD>(buffer.size())) != 0;
}

bool RemoveOpenedFile(const NativeHandle& file, const std::wstring& /*path*/) {
  // Marked through the handle, so it is this file whatever its name is now.
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(AsHandle(file), FileDispositionInfo, &disposition,
                                    sizeof(disposition)) != 0;
}

bool ReadFromFile(const NativeHandle& file, void* buffer, std::size_t size, std::size_t* count) {
  DWORD got = 0;
  if (!ReadFile(AsHandle(file), buffer, static_cast<DWORD>(size), &got, nullptr)) return false;
  *count = got;
  return true;
}

bool WriteToFile(const NativeHandle& file, const void* data, std::size_t size) {
  DWORD written = 0;
  return WriteFile(AsHandle(file), data, static_cast<DWORD>(size), &written, nullptr) != 0 &&
         written == size;
}

bool ReserveFileSpace(const NativeHandle& file, std::uint64_t size) {
  if (size > static_cast<std::uint64_t>(INT64_MAX)) return false;
  // The allocation, not the end of the file: the file still reports what was written.
  FILE_ALLOCATION_INFO allocation;
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  return SetFileInformationByHandle(AsHandle(file), FileAllocationInfo, &allocation,
                                    sizeof(allocation)) != 0;
}

bool ForgetCachedBytes(const NativeHandle& /*file*/, std::uint64_t /*offset*/,
                       std::uint64_t /*size*/) {
  // The cache manager takes no such advice for part of a file read through a handle.
  return false;
}

bool SeekFile(const NativeHandle& file, std::int64_t offset, SeekOrigin origin,
              std::int64_t* position) {
  const DWORD method = origin == SeekOrigin::kBegin
                           ? FILE_BEGIN
                           : (origin == SeekOrigin::kCurrent ? FILE_CURRENT : FILE_END);
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER result;
  if (!SetFilePointerEx(AsHandle(file), distance, &result, method)) return false;
  *position = result.QuadPart;
  return true;
}

bool CopyFilePermissions(const wchar_t* /*from*/, const wchar_t* /*to*/) { return true; }

const bool kFilesHaveUnixModes = false;

bool ReadFileMode(const NativeHandle& /*file*/, std::uint32_t* /*bits*/) { return false; }

bool WriteFileMode(const NativeHandle& /*file*/, std::uint32_t /*bits*/) { return true; }

}  // namespace updater
