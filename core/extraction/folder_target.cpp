#include "core/extraction/folder_target.h"

#include <utility>

#include "core/extraction/partial_file.h"
#include "core/os/files.h"
#include "core/os/paths.h"
#include "core/os/process.h"
#include "core/os/system_error.h"
#include "core/path/path_text.h"
#include "core/support/folder_listing.h"
#include "core/support/folders.h"
#include "hostkit/updater_arguments.h"

namespace updater {

namespace {

// Tries that many names when creating a temporary file: more only when other runs write into
// the same folder at the same time, or an interrupted one left its files.
constexpr int kPartialFileAttempts = 64;

// Writes an entry's data to a temporary file, created only once the data is open, and puts
// it in the target's place only when it is whole. Until then the target keeps its bytes and
// times; where there was none, none appears. A new file is written without a name where the
// system can make one, and gets its name once whole: a run cut off leaves nothing of it.
class PartialFileWriter final : public FileWriter {
 public:
  PartialFileWriter(FolderTarget* target, std::wstring path, bool exists, UnixMode entryMode,
                    DosDateTime dosDate)
      : target_(target),
        path_(std::move(path)),
        exists_(exists),
        entryMode_(entryMode),
        dosDate_(dosDate),
        isProgram_(!target->programPath().empty() && SamePath(path_, target->programPath())) {}
  // A file still handed is waited for as `naming_` goes.
  ~PartialFileWriter() override { Discard(); }
  PartialFileWriter(const PartialFileWriter&) = delete;
  PartialFileWriter& operator=(const PartialFileWriter&) = delete;

  bool Open() override {
    opened_ = true;
    // What cannot be written over today (held by another process, read-only) keeps its place,
    // and is found out before any data is written. The running program is never writable;
    // it is handled in Commit.
    if (exists_ && !isProgram_ && !files().OpenForReplacing(path_).valid()) {
      return Fail(FailedStep::kReplace, files().LastError());
    }
    if (!exists_ && target_->makesUnnamedFiles()) {
      // The walk's paths are full already: the folder is what comes before the last separator.
      const std::size_t cut = path_.rfind(kPathSeparator);
      bool unsupported = false;
      if (cut != std::wstring::npos)
        file_ = target_->CreateUnnamedFile(path_.substr(0, cut + 1), &unsupported);
      if (file_.valid()) {
        unnamed_ = true;
        return true;
      }
      if (!unsupported) return Fail(FailedStep::kCreate, files().LastError());
      target_->MakeNoUnnamedFiles();
    }
    SystemError error;
    file_ = target_->CreatePartialFile(&partial_, &error);
    if (!file_.valid()) return Fail(FailedStep::kCreate, error);
    return true;
  }

  bool TakeWritten(NativeHandle* file, std::wstring* partial, std::uint64_t bytes) override {
    if (opened_) return false;
    // What Open would refuse is left to it: the data is then read as usual, and fails there.
    if (exists_ && !isProgram_ && !files().OpenForReplacing(path_).valid()) return false;
    opened_ = true;
    file_ = std::move(*file);
    partial_ = std::move(*partial);
    written_ = bytes;
    return true;
  }

  void Expect(std::uint64_t size) override {
    (void)files().Reserve(file_, size);  // without the room the writes make it as they go
  }

  bool Write(const char* bytes, std::size_t size) override {
    if (!files().Write(file_, bytes, size)) return Fail(FailedStep::kWrite, files().LastError());
    written_ += size;
    return true;
  }

  bool Commit() override {
    // A replaced file keeps its permissions where the file holds them (Linux).
    if (exists_) (void)CopyFilePermissions(path_.c_str(), partial_.c_str());  // else the default
    if (!TakeEntryMode()) {
      const SystemError error = LastSystemError();
      Discard();
      return Fail(FailedStep::kWrite, error);
    }
    // A new file's last steps can wait for a thread of their own; a replaced file keeps its place
    // until it is known to be replaced, and the running program is never handed on.
    FileNamer* namer = exists_ || isProgram_ ? nullptr : target_->namer();
    if (namer != nullptr) {
      // Known to be made, as it will be unless the system refuses: a later entry of this name
      // then looks for it, and learns what came of it.
      target_->names().Made(path_);
      naming_.Hand(namer, std::move(file_), std::move(partial_), path_, dosDate_);
      partial_.clear();
      return true;
    }
    // Through the handle, before the file takes its place: no second lookup of the path.
    stamped_ = files().Stamp(file_, dosDate_);
    if (unnamed_) {
      if (files().NameUnnamed(file_, path_)) {
        file_.reset();
        target_->names().Made(path_);
        return true;
      }
      const SystemError error = files().LastError();
      Discard();
      return Fail(FailedStep::kReplace, error);
    }
    file_.reset();
    if (files().Rename(partial_, path_)) {
      partial_.clear();
      target_->names().Made(path_);
      return true;
    }
    const SystemError error = files().LastError();
    if (isProgram_ && ReplaceRunningProgram()) return true;
    Discard();
    return Fail(FailedStep::kReplace, error);
  }

  bool settled() const override { return !naming_.handed(); }

  bool Settle() override {
    if (!naming_.handed()) return true;
    FileNamer::Outcome outcome = naming_.TakeOutcome();
    stamped_ = outcome.stamped;
    if (outcome.named) return true;
    // Nothing of it is left: the namer closed it unnamed, or removed its temporary file.
    return Fail(FailedStep::kReplace, std::move(outcome.error));
  }

  void Discard() override {
    // A handed file is the namer's: it takes its name, and is never dropped.
    if (naming_.handed()) return;
    file_.reset();
    if (partial_.empty()) return;
    (void)files().Remove(partial_);  // a leftover is removed by the next run
    partial_.clear();
  }

 private:
  bool TakeEntryMode() {
    return GiveEntryMode(file_, entryMode_, exists_, unnamed_, false, &mode_, &replacedMode_);
  }

  // Where a running program cannot be renamed over (Windows), it can still be renamed: it
  // moves aside, and the whole new copy takes its name. Should that fail, it is moved back, so
  // that the folder always holds a working program under its name.
  bool ReplaceRunningProgram() {
    const std::wstring aside = SetAsidePath(path_);
    if (!files().Rename(path_, aside)) return false;
    target_->names().Made(aside);
    if (files().Rename(partial_, path_)) {
      partial_.clear();
      return true;
    }
    (void)files().Rename(aside, path_);  // nothing better is left to try
    return false;
  }

  FileOperations& files() { return target_->files(); }

  FolderTarget* target_;
  std::wstring path_;
  bool exists_;
  UnixMode entryMode_;
  DosDateTime dosDate_;
  bool isProgram_;
  bool unnamed_ = false;
  HandedFile naming_;  // until settled
  std::wstring partial_;
  NativeHandle file_;
};

}  // namespace

std::wstring SetAsidePath(const std::wstring& program) { return program + kSetAsideSuffixWide; }

FolderTarget::FolderTarget(const std::wstring& folder, FileOperations* files)
    : given_(folder),
      root_(WithoutTrailingSeparator(FullPath(folder.c_str()))),
      program_(ExecutablePath()),
      files_(files) {}

bool FolderTarget::Prepare(SystemError* error) {
  if (!root_.empty() && MakeFolder(given_.c_str())) return true;
  *error = LastSystemError();
  return false;
}

PathKind FolderTarget::KindAt(const std::wstring& path, std::wstring* spelling) {
  if (names_.SurelyAbsent(path)) {
    *spelling = path;
    return PathKind::kNothing;
  }
  const PathKind kind = QueryPathKind(path.c_str());
  *spelling = kind == PathKind::kNothing ? path : SpelledOnDisk(path);
  return kind;
}

bool FolderTarget::CreateFolder(const std::wstring& path, SystemError* error) {
  if (files_->MakeFolder(path)) {
    names_.MadeEmptyFolder(path);
    return true;
  }
  *error = files_->LastError();
  names_.Made(path);  // something is there now, or nothing can be
  // Another process may have made it meanwhile: the folder exists, which is all that counts.
  return QueryPathKind(path.c_str()) == PathKind::kFolder;
}

std::unique_ptr<FileWriter> FolderTarget::WriteFile(const std::wstring& path, bool exists,
                                                    UnixMode mode, DosDateTime dosDate) {
  if (!exists) namer_.NewFile();
  return std::make_unique<PartialFileWriter>(this, path, exists, mode, dosDate);
}

NativeHandle FolderTarget::CreateUnnamedFile(const std::wstring& folder, bool* unsupported) {
  const bool inRoot =
      folder.size() == root_.size() + 1 && folder.compare(0, root_.size(), root_) == 0;
  // Made ahead once a package has shown that it brings many new files; only the platform's own
  // calls, so that a test's are made one by one, in order.
  if (inRoot && pool_ == nullptr && files_ == &FileOperations::System() && namer_.busy()) {
    pool_ = std::make_unique<UnnamedFilePool>(root_);
  }
  if (inRoot && pool_ != nullptr) {
    NativeHandle file = pool_->Take();
    if (file.valid()) {
      *unsupported = false;
      return file;
    }
  }
  return files_->CreateUnnamed(folder, unsupported);
}

FileNamer* FolderTarget::namer() {
  // Only the platform's own calls, as for files made ahead.
  return files_ == &FileOperations::System() ? namer_.ForWholeFile() : nullptr;
}

NativeHandle FolderTarget::WriteAside(std::wstring* path) {
  SystemError error;
  return CreatePartialFile(path, &error);  // none made: the data is written as it comes
}

NativeHandle FolderTarget::CreatePartialFile(std::wstring* path, SystemError* error) {
  return partialNumbers_.Create(
      root_, kPartialFileAttempts,
      [this, error](const std::wstring& candidate) {
        NativeHandle file = files_->CreateNew(candidate);
        if (!file.valid()) *error = files_->LastError();
        return file;
      },
      path);
}

}  // namespace updater
