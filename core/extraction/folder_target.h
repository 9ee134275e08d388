// The real target: the folder on disk. Every file is written to a temporary file beside its
// target and takes the target's place only once it is whole.
#ifndef CORE_EXTRACTION_FOLDER_TARGET_H_
#define CORE_EXTRACTION_FOLDER_TARGET_H_

#include <cstdint>
#include <memory>
#include <string>

#include "core/extraction/extraction_target.h"
#include "core/extraction/file_namer.h"
#include "core/extraction/file_operations.h"
#include "core/extraction/known_names.h"
#include "core/extraction/partial_file.h"
#include "core/extraction/unnamed_file_pool.h"
#include "core/os/files.h"
#include "core/os/paths.h"
#include "core/os/system_error.h"

namespace updater {

// Where a package that replaces the running program moves its file, on platforms that cannot
// rename over a running program; it stays until a later run of the new program deletes it.
std::wstring SetAsidePath(const std::wstring& program);

class FolderTarget final : public ExtractionTarget {
 public:
  // `folder` need not exist yet; Prepare makes it. Files are written through `files`.
  explicit FolderTarget(const std::wstring& folder,
                        FileOperations* files = &FileOperations::System());

  const std::wstring& root() const override { return root_; }
  const std::wstring& programPath() const override { return program_; }
  bool Prepare(SystemError* error) override;
  PathKind KindAt(const std::wstring& path, std::wstring* spelling) override;
  bool CreateFolder(const std::wstring& path, SystemError* error) override;
  std::unique_ptr<FileWriter> WriteFile(const std::wstring& path, bool exists, UnixMode mode,
                                        DosDateTime dosDate) override;
  NativeHandle WriteAside(std::wstring* path) override;

  // A temporary file of this target not taken yet, created and held; its path in `*path`.
  // Invalid, with the system's account in `*error`, when none can be created.
  NativeHandle CreatePartialFile(std::wstring* path, SystemError* error);

  FileOperations& files() { return *files_; }

  // A new unnamed file in `folder` (a full path that ends with a separator), through files();
  // see CreateUnnamedFile.
  NativeHandle CreateUnnamedFile(const std::wstring& folder, bool* unsupported);

  // False once the system has said it makes no unnamed files here (see CreateUnnamedFile): new
  // files are then written under temporary names too.
  bool makesUnnamedFiles() const { return makesUnnamedFiles_; }
  void MakeNoUnnamedFiles() { makesUnnamedFiles_ = false; }
  // What the folders hold, so that a name surely absent costs no call; told of every file made.
  KnownNames& names() { return names_; }
  // The thread that stamps, closes and names whole new files, once there is one; null while each
  // file is named where it was written.
  FileNamer* namer();

 private:
  std::wstring given_;
  std::wstring root_;
  std::wstring program_;
  PartialFileNumbers partialNumbers_{PartialFileNumbers::Direction::kUp};
  FileOperations* files_;
  bool makesUnnamedFiles_ = true;
  KnownNames names_;
  std::unique_ptr<UnnamedFilePool> pool_;
  NamerWhenBusy namer_;  // after pool_: it goes first, naming what it was handed; counts new files
};

}  // namespace updater

#endif  // CORE_EXTRACTION_FOLDER_TARGET_H_
