// The file calls the real target makes, behind one seam, so that a test build can make any one
// of them fail. FileOperations::System() makes the platform's calls.
#ifndef CORE_EXTRACTION_FILE_OPERATIONS_H_
#define CORE_EXTRACTION_FILE_OPERATIONS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/os/files.h"
#include "core/os/system_error.h"
#include "core/support/file_time.h"

namespace updater {

class FileOperations {
 public:
  virtual ~FileOperations() = default;

  // The platform's own calls.
  static FileOperations& System();

  // See CreateNewFile, CreateUnnamedFile, NameUnnamedFile, OpenFileForReplacing, WriteToFile,
  // ReserveFileSpace, MoveFileReplacing, RemoveFile, CreateSingleFolder (core/os/paths.h) and
  // SetOpenFileTimeFromDos (file_time.h).
  virtual NativeHandle CreateNew(const std::wstring& path);
  virtual NativeHandle CreateUnnamed(const std::wstring& folder, bool* unsupported);
  virtual bool NameUnnamed(const NativeHandle& file, const std::wstring& path);
  virtual NativeHandle OpenForReplacing(const std::wstring& path);
  virtual bool Write(const NativeHandle& file, const void* data, std::size_t size);
  virtual bool Reserve(const NativeHandle& file, std::uint64_t size);
  virtual bool Rename(const std::wstring& from, const std::wstring& to);
  virtual bool Remove(const std::wstring& path);
  virtual bool MakeFolder(const std::wstring& path);
  virtual bool Stamp(const NativeHandle& file, DosDateTime dosDate);
  // The system's account of the call that failed last.
  virtual SystemError LastError();
};

}  // namespace updater

#endif  // CORE_EXTRACTION_FILE_OPERATIONS_H_
