#include "core/transaction/staging_target.h"

#include <utility>

#include "core/os/files.h"
#include "core/os/paths.h"
#include "core/os/process.h"
#include "core/path/path_text.h"
#include "core/support/folder_listing.h"
#include "core/support/folders.h"
#include "core/transaction/release_transaction.h"

namespace updater {

const wchar_t kTransactionFolderName[] = L"updater.transaction";

namespace {

// Writes an entry's data into a new file of the transaction's folder, unnamed until it is whole
// where the system makes such files.
class StagedFileWriter final : public FileWriter {
 public:
  StagedFileWriter(StagingTarget* target, std::wstring path, UnixMode entryMode,
                   DosDateTime dosDate)
      : target_(target),
        path_(std::move(path)),
        entryMode_(entryMode),
        dosDate_(dosDate),
        isProgram_(!target->programPath().empty() && SamePath(path_, target->programPath())) {}
  // A file still handed is waited for as `naming_` goes.
  ~StagedFileWriter() override { Discard(); }
  StagedFileWriter(const StagedFileWriter&) = delete;
  StagedFileWriter& operator=(const StagedFileWriter&) = delete;

  bool Open() override {
    opened_ = true;
    number_ = target_->NextStagedNumber();
    staged_ = JoinPath(target_->stagingFolder(), StagingTarget::StagedName(number_));
    if (!staged_.empty() && target_->makesUnnamedFiles()) {
      bool unsupported = false;
      file_ = target_->CreateUnnamedFile(&unsupported);
      if (file_.valid()) {
        unnamed_ = true;
        return true;
      }
      if (!unsupported) {
        const SystemError error = LastSystemError();
        staged_.clear();
        return Fail(FailedStep::kCreate, error);
      }
      target_->MakeNoUnnamedFiles();
    }
    file_ = staged_.empty() ? NativeHandle() : CreateNewFile(staged_.c_str());
    if (!file_.valid()) {
      const SystemError error = LastSystemError();
      staged_.clear();
      return Fail(FailedStep::kCreate, error);
    }
    return true;
  }

  void Expect(std::uint64_t size) override {
    (void)ReserveFileSpace(file_, size);  // without the room the writes make it as they go
  }

  bool Write(const char* bytes, std::size_t size) override {
    if (!WriteToFile(file_, bytes, size)) return Fail(FailedStep::kWrite, LastSystemError());
    written_ += size;
    return true;
  }

  bool Commit() override {
    // A file that replaces one keeps its permissions, as an update in place does.
    const bool replaces = kFilesHaveUnixModes && !target_->names().SurelyAbsent(path_) &&
                          QueryPathKind(path_.c_str()) == PathKind::kOther;
    // The permissions are copied by name: a file that replaces one takes its name first.
    if (replaces && unnamed_ && !Name()) return false;
    if (replaces) {
      (void)CopyFilePermissions(path_.c_str(), staged_.c_str());  // else the new file's own
    }
    if (!TakeEntryMode(replaces)) {
      const SystemError error = LastSystemError();
      Discard();
      return Fail(FailedStep::kWrite, error);
    }
    // Counted as staged before it has its name: a name refused fails the entry, and with it the
    // whole transaction.
    if (!target_->Staged(path_, number_, written_)) {
      Discard();
      return Fail(FailedStep::kWrite, SystemError{0, L"too many files for one package"});
    }
    FileNamer* namer = unnamed_ ? target_->namer() : nullptr;
    if (namer != nullptr) {
      naming_.Hand(namer, std::move(file_), L"", staged_, dosDate_);
      unnamed_ = false;
    } else {
      // Through the handle before it closes: no lookup of the path, and no second pass later.
      stamped_ = SetOpenFileTimeFromDos(file_, dosDate_);
      if (unnamed_ && !Name()) return false;
      file_.reset();
    }
    staged_.clear();
    return true;
  }

  bool settled() const override { return !naming_.handed(); }

  bool Settle() override {
    if (!naming_.handed()) return true;
    FileNamer::Outcome outcome = naming_.TakeOutcome();
    stamped_ = outcome.stamped;
    return outcome.named || Fail(FailedStep::kWrite, std::move(outcome.error));
  }

  void Discard() override {
    file_.reset();
    if (staged_.empty()) return;
    if (unnamed_) {
      staged_.clear();  // closed unnamed, it is gone
      return;
    }
    (void)RemoveFile(staged_);  // the transaction's folder goes as a whole afterwards
    staged_.clear();
  }

 private:
  // Gives the unnamed file its name in the transaction's folder; from then on it is a named one.
  bool Name() {
    if (!NameUnnamedFile(file_, staged_.c_str())) {
      const SystemError error = LastSystemError();
      Discard();
      return Fail(FailedStep::kWrite, error);
    }
    unnamed_ = false;
    return true;
  }

  bool TakeEntryMode(bool replaces) {
    // The updater must stay able to run, whatever its entry says.
    UnixMode replaced;
    return GiveEntryMode(file_, entryMode_, replaces, unnamed_, isProgram_, &mode_, &replaced);
  }

  StagingTarget* target_;
  std::wstring path_;
  UnixMode entryMode_;
  DosDateTime dosDate_;
  bool isProgram_;
  bool unnamed_ = false;
  std::uint64_t number_ = 0;
  std::wstring staged_;
  NativeHandle file_;
  HandedFile naming_;  // until settled
};

}  // namespace

bool RemoveTransactionFolder(const std::wstring& folder) {
  if (QueryPathKind(folder.c_str()) == PathKind::kNothing) return true;
  // In batches, so that a folder of a whole release's files is never listed into memory at once.
  constexpr std::size_t kBatch = 4096;
  for (;;) {
    std::vector<std::wstring> names;
    (void)ForEachFile(folder, [&names](const std::wstring& name) {
      if (names.size() < kBatch) names.push_back(name);
    });  // what cannot be listed keeps the folder, tried next run
    std::size_t removed = 0;
    for (const std::wstring& name : names) {
      if (RemoveFile(JoinPath(folder, name))) ++removed;  // what stays keeps the folder
    }
    if (names.size() < kBatch || removed == 0) break;
  }
  return RemoveEmptyFolder(folder.c_str());
}

StagingTarget::StagingTarget(const std::wstring& folder, std::uint64_t roomNeeded)
    : root_(WithoutTrailingSeparator(FullPath(folder.c_str()))),
      program_(ExecutablePath()),
      staging_(JoinPath(root_, kTransactionFolderName)),
      files_(root_),
      folders_(root_),
      roomNeeded_(roomNeeded) {}

bool StagingTarget::Prepare(SystemError* error) {
  if (root_.empty() || staging_.empty() || !MakeFolder(root_.c_str())) {
    *error = LastSystemError();
    return false;
  }
  // A journal still there means a transaction that could not be finished: its files in the
  // folder are the only copies of the old release's, and nothing may be staged over them.
  if (QueryPathKind(JoinPath(root_, kJournalFileName).c_str()) != PathKind::kNothing) {
    *error = SystemError{0, L"an earlier update could not be finished or put back"};
    return false;
  }
  // Found out before anything is written: the installed release needs its room until the end.
  std::uint64_t free = 0;
  if (FreeSpaceIn(root_.c_str(), &free) && free < roomNeeded_) {
    roomShort_ = true;
    *error = SystemError();
    return false;
  }
  // What an earlier run left there belongs to no transaction any more: the start of every run
  // finishes or puts back one that had begun.
  (void)RemoveTransactionFolder(staging_);  // a folder that stays fails the creation below
  if (!CreateFixedModeFolder(staging_.c_str())) {
    *error = LastSystemError();
    return false;
  }
  prepared_ = true;
  return true;
}

PathKind StagingTarget::KindAt(const std::wstring& path, std::wstring* spelling) {
  // Spelled as the entry that made it spelled it.
  std::size_t found = files_.Find(path);
  if (found != PathIndex::kNone) {
    *spelling = files_.PathAt(found);
    return PathKind::kOther;
  }
  found = folders_.Find(path);
  if (found != PathIndex::kNone) {
    *spelling = folders_.PathAt(found);
    return PathKind::kFolder;
  }
  *spelling = path;
  return PathKind::kNothing;
}

bool StagingTarget::CreateFolder(const std::wstring& path, SystemError* error) {
  if (folders_.Add(path) != PathIndex::kNone) return true;
  *error = SystemError{0, L"too many folders for one package"};
  return false;
}

std::unique_ptr<FileWriter> StagingTarget::WriteFile(const std::wstring& path, bool exists,
                                                     UnixMode mode, DosDateTime dosDate) {
  (void)exists;      // a later entry of the same path takes its place, as in an ordinary walk
  namer_.NewFile();  // every staged file is a new one
  return std::make_unique<StagedFileWriter>(this, path, mode, dosDate);
}

bool StagingTarget::Staged(const std::wstring& path, std::uint64_t number, std::uint64_t bytes) {
  const std::size_t file = files_.Add(path);
  if (file == PathIndex::kNone) return false;
  if (file < stagedNumbers_.size()) {
    // A path written again is written once: its later data wins.
    (void)RemoveFile(JoinPath(staging_, StagedName(stagedNumbers_[file])));  // else with the folder
    stagedBytes_ -= stagedSizes_[file];
    stagedNumbers_[file] = number;
    stagedSizes_[file] = bytes;
  } else {
    stagedNumbers_.push_back(number);
    stagedSizes_.push_back(bytes);
  }
  stagedBytes_ += bytes;
  return true;
}

NativeHandle StagingTarget::CreateUnnamedFile(bool* unsupported) {
  // Made ahead by a thread of their own once a package has shown that it brings many files.
  if (pool_ == nullptr && namer_.busy()) {
    pool_ = std::make_unique<UnnamedFilePool>(staging_);
  }
  if (pool_ != nullptr) {
    NativeHandle file = pool_->Take();
    if (file.valid()) {
      *unsupported = false;
      return file;
    }
  }
  return updater::CreateUnnamedFile(staging_.c_str(), unsupported);
}

void StagingTarget::Clean() {
  pool_.reset();  // its files close unnamed before the folder goes
  namer_.Stop();
  if (prepared_) (void)RemoveTransactionFolder(staging_);  // else tried again by the next run
  prepared_ = false;
}

}  // namespace updater
