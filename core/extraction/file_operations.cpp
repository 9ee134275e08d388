#include "core/extraction/file_operations.h"
#include "core/os/files.h"
#include "core/os/paths.h"
#include "core/os/system_error.h"

namespace updater {

FileOperations& FileOperations::System() {
  static FileOperations system;
  return system;
}

NativeHandle FileOperations::CreateNew(const std::wstring& path) {
  return CreateNewFile(path.c_str());
}

NativeHandle FileOperations::CreateUnnamed(const std::wstring& folder, bool* unsupported) {
  return CreateUnnamedFile(folder.c_str(), unsupported);
}

bool FileOperations::NameUnnamed(const NativeHandle& file, const std::wstring& path) {
  return NameUnnamedFile(file, path.c_str());
}

NativeHandle FileOperations::OpenForReplacing(const std::wstring& path) {
  return OpenFileForReplacing(path.c_str());
}

bool FileOperations::Write(const NativeHandle& file, const void* data, std::size_t size) {
  return WriteToFile(file, data, size);
}

bool FileOperations::Reserve(const NativeHandle& file, std::uint64_t size) {
  return ReserveFileSpace(file, size);
}

bool FileOperations::Rename(const std::wstring& from, const std::wstring& to) {
  return MoveFileReplacing(from, to);
}

bool FileOperations::Remove(const std::wstring& path) { return RemoveFile(path); }

bool FileOperations::MakeFolder(const std::wstring& path) {
  return CreateSingleFolder(path.c_str());
}

bool FileOperations::Stamp(const NativeHandle& file, DosDateTime dosDate) {
  return SetOpenFileTimeFromDos(file, dosDate);
}

SystemError FileOperations::LastError() { return LastSystemError(); }

}  // namespace updater
