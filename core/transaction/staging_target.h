// The target of a package that names its release: every file is written whole into the
// transaction's own folder below the updater's folder, and nothing in the installed release is
// touched until the whole package has arrived (see release_transaction.h).
#ifndef CORE_TRANSACTION_STAGING_TARGET_H_
#define CORE_TRANSACTION_STAGING_TARGET_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/extraction/extraction_target.h"
#include "core/extraction/file_namer.h"
#include "core/extraction/known_names.h"
#include "core/extraction/unnamed_file_pool.h"
#include "core/path/path_index.h"

namespace updater {

// The folder, directly in the updater's folder, that holds a transaction's files: the new ones
// until they take their places, the old ones until the new release stands.
extern const wchar_t kTransactionFolderName[];

class StagingTarget final : public ExtractionTarget {
 public:
  // `roomNeeded`: the bytes the staged files and the journal will take on the folder's volume.
  StagingTarget(const std::wstring& folder, std::uint64_t roomNeeded);

  const std::wstring& root() const override { return root_; }
  const std::wstring& programPath() const override { return program_; }
  // Makes the updater's folder and an empty transaction folder in it; false, with roomShort()
  // set, when the volume has less room than the transaction needs.
  bool Prepare(SystemError* error) override;
  bool roomShort() const { return roomShort_; }
  void AddRoomNeeded(std::uint64_t bytes) override { roomNeeded_ += bytes; }
  std::uint64_t roomNeeded() const { return roomNeeded_; }
  // Only what entries of this package made: the installed release is weighed once the whole
  // package has arrived.
  PathKind KindAt(const std::wstring& path, std::wstring* spelling) override;
  bool CreateFolder(const std::wstring& path, SystemError* error) override;
  std::unique_ptr<FileWriter> WriteFile(const std::wstring& path, bool exists, UnixMode mode,
                                        DosDateTime dosDate) override;
  bool LandsReleasesWhole() const override { return true; }

  const std::wstring& stagingFolder() const { return staging_; }
  // Where every staged file lands (full paths below the root, in the order each was first
  // written), and every folder an entry named.
  const PathIndex& files() const { return files_; }
  const PathIndex& folders() const { return folders_; }
  // The name in the transaction's folder of the file numbered `file` in files().
  std::wstring StagedNameOf(std::size_t file) const {
    return StagedName(file < stagedNumbers_.size() ? stagedNumbers_[file] : 0);
  }
  // What the staged files hold.
  std::uint64_t stagedBytes() const { return stagedBytes_; }
  // Every file is staged: no more are made ahead, and every one has its name.
  void StagingDone() {
    pool_.reset();
    namer_.Stop();
  }
  // Removes the transaction's folder and what it holds.
  void Clean();

  // Called by the writer once the file landing at `path`, staged as StagedName(`number`), is
  // whole with `bytes` bytes; false when no more files can be recorded.
  bool Staged(const std::wstring& path, std::uint64_t number, std::uint64_t bytes);
  std::uint64_t NextStagedNumber() { return next_++; }
  static std::wstring StagedName(std::uint64_t number) { return L"s" + std::to_wstring(number); }
  // A new unnamed file in the transaction's folder (see CreateUnnamedFile); false once the
  // system has said it makes none there, and staged files are named from the start.
  NativeHandle CreateUnnamedFile(bool* unsupported);
  bool makesUnnamedFiles() const { return makesUnnamedFiles_; }
  void MakeNoUnnamedFiles() { makesUnnamedFiles_ = false; }
  // What the installed folders held when first asked about: whose permissions a file takes.
  KnownNames& names() { return names_; }
  // See NamerWhenBusy::ForWholeFile.
  FileNamer* namer() { return namer_.ForWholeFile(); }

 private:
  std::wstring root_;
  std::wstring program_;
  std::wstring staging_;
  std::uint64_t next_ = 0;
  PathIndex files_;
  std::vector<std::uint64_t> stagedNumbers_;  // by file: its name's number
  std::vector<std::uint64_t> stagedSizes_;    // by file: its bytes
  std::uint64_t stagedBytes_ = 0;
  PathIndex folders_;
  bool prepared_ = false;
  std::uint64_t roomNeeded_;
  bool roomShort_ = false;
  bool makesUnnamedFiles_ = true;
  KnownNames names_;
  std::unique_ptr<UnnamedFilePool> pool_;
  NamerWhenBusy namer_;  // after pool_: it goes first, naming what it was handed
};

// Removes `folder` and the files directly in it; false when something stays.
bool RemoveTransactionFolder(const std::wstring& folder);

}  // namespace updater

#endif  // CORE_TRANSACTION_STAGING_TARGET_H_
