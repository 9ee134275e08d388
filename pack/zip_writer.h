// Writes a zip package through minizip's writing half, with nothing in it that depends on the
// machine, the user or the moment: the same entries give the same bytes.
#ifndef PACK_ZIP_WRITER_H_
#define PACK_ZIP_WRITER_H_

#include <cstdint>
#include <functional>
#include <string>

#include "core/extraction/file_mode.h"
#include "core/os/system_error.h"
#include "core/support/file_time.h"
#include "pack/patch_deflate.h"

namespace updater {

class ZipWriter {
 public:
  // Deflate level of files, as most zip tools make them (patches come deflated, at libdeflate's
  // strongest level: pack/patch_deflate.h).
  static constexpr int kFileLevel = 6;

  ZipWriter() = default;
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Creates (or truncates) the package at `path`.
  bool Create(const std::wstring& path);
  // Adds a folder entry: `name` ('/' between parts, no trailing '/') with the folder attribute;
  // made by Unix (drwxr-xr-x) where the platform keeps Unix modes, else by MS-DOS.
  bool AddFolder(const std::wstring& name, DosDateTime dosDate);
  // Adds a file entry named `name` holding the bytes of the file at `source` (`size` of them,
  // as listed): deflated, or stored when empty; made by Unix with the file's `mode` where it has
  // one, else by MS-DOS. `onBytes` (may be empty) hears each piece read.
  bool AddFile(const std::wstring& name, const std::wstring& source, std::uint64_t size,
               DosDateTime dosDate, UnixMode mode,
               const std::function<void(std::uint64_t)>& onBytes);
  // Adds a file entry named `name` holding a patch (docs/delta.md) already deflated, its data
  // written as it is; its mode as AddFile's.
  bool AddPatch(const std::wstring& name, const DeflatedPatch& patch, DosDateTime dosDate,
                UnixMode mode);
  // Writes the central directory and closes the package.
  bool Close();

  // What failed last: the system's account where it had one, else the zip library's.
  const SystemError& error() const { return error_; }

 private:
  // `raw`: the caller writes the entry's data deflated already.
  bool OpenEntry(const std::string& name, DosDateTime dosDate, std::uint32_t madeBy,
                 std::uint32_t attributes, int method, bool zip64, int level, bool raw = false);
  bool LibraryFailed(const wchar_t* what, int code);

  // A failed call on the package file, with the system's account of it.
  struct FileFailure {
    bool failed = false;
    SystemError error;
  };

  void* zip_ = nullptr;  // minizip's handle, kept opaque so its header stays in the .cpp
  FileFailure fileFailure_;
  SystemError error_;
};

}  // namespace updater

#endif  // PACK_ZIP_WRITER_H_
