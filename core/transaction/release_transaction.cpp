#include "core/transaction/release_transaction.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/archive/unzipper.h"
#include "core/extraction/folder_target.h"
#include "core/extraction/known_names.h"
#include "core/os/files.h"
#include "core/os/paths.h"
#include "core/os/process.h"
#include "core/path/path_text.h"
#include "core/release/release_record.h"
#include "core/signing/signed_file.h"
#include "core/support/utf8.h"
#include "core/transaction/staging_target.h"

namespace updater {

const wchar_t kJournalFileName[] = L"updater.journal";

namespace {

constexpr char kJournalFirstLine[] = "updater-journal 1";
constexpr char kJournalLastLine[] = "end";

enum class StepKind { kRemove, kRemoveFolder, kMakeFolder, kPlace };

// One step of a transaction; names in the transaction's folder, paths below the root with '/'.
struct Step {
  StepKind kind = StepKind::kPlace;
  std::wstring path;
  std::wstring staged;  // kPlace: the new file
  std::wstring backup;  // kRemove, and kPlace over a file: where the old one waits; else empty
};

// Where the transaction's names lie in one updater folder.
struct Places {
  explicit Places(const std::wstring& folder)
      : root(WithoutTrailingSeparator(FullPath(folder.c_str()))),
        staging(JoinPath(root, kTransactionFolderName)),
        journal(JoinPath(root, kJournalFileName)),
        program(ExecutablePath()) {}

  std::wstring Full(const std::wstring& relative) const {
    std::wstring path = JoinPath(root, relative);
    for (wchar_t& c : path) {
      if (IsSeparator(c)) c = kPathSeparator;
    }
    return path;
  }
  std::wstring Staged(const std::wstring& name) const { return JoinPath(staging, name); }

  std::wstring root;
  std::wstring staging;
  std::wstring journal;
  std::wstring program;
};

bool Exists(const std::wstring& path) { return QueryPathKind(path.c_str()) != PathKind::kNothing; }

// Splits off the first word of `*rest`; false when no space follows it.
bool TakeWord(std::string* rest, std::string* word) {
  const std::size_t space = rest->find(' ');
  if (space == std::string::npos || space == 0) return false;
  *word = rest->substr(0, space);
  rest->erase(0, space + 1);
  return true;
}

// A staged or backup name: the transaction's own, never a path.
bool IsOwnName(const std::string& name) {
  if (name.size() < 2 || (name[0] != 's' && name[0] != 'b')) return false;
  return std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One step's line, without its line end.
bool ParseStep(std::string line, Step* step) {
  std::string kind;
  if (!TakeWord(&line, &kind)) return false;
  std::string staged;
  std::string backup;
  if (kind == "remove") {
    step->kind = StepKind::kRemove;
    if (!TakeWord(&line, &backup) || !IsOwnName(backup)) return false;
  } else if (kind == "rmdir") {
    step->kind = StepKind::kRemoveFolder;
  } else if (kind == "mkdir") {
    step->kind = StepKind::kMakeFolder;
  } else if (kind == "place") {
    step->kind = StepKind::kPlace;
    if (!TakeWord(&line, &staged) || !TakeWord(&line, &backup) || !IsOwnName(staged) ||
        (backup != "-" && !IsOwnName(backup))) {
      return false;
    }
    if (backup == "-") backup.clear();
  } else {
    return false;
  }
  if (!IsReleasePath(line)) return false;
  step->path = Utf8ToWide(line.c_str());
  step->staged = Utf8ToWide(staged.c_str());
  step->backup = Utf8ToWide(backup.c_str());
  return true;
}

// Longest journal line read: a path of a full path's length in UTF-8, and its step's words.
constexpr std::size_t kMaxJournalLine = 3 * 32768 + 64;
// What the journal is written and read by at a time.
constexpr std::size_t kJournalBuffer = 64 * 1024;

// Writes the journal as its steps are planned, whole into the transaction's folder, and renames
// it into place only once it ends.
class JournalWriter final : public TransactionSteps {
 public:
  JournalWriter(const Places& places, const StagingTarget& staging)
      : places_(places), staging_(staging), written_(places.Staged(L"journal")) {}

  bool Open() {
    file_ = CreateNewFile(written_.c_str());
    return file_.valid() && Line(std::string(kJournalFirstLine));
  }
  bool Remove(const std::wstring& path) override {
    return Line("remove " + Backup() + " " + WideToUtf8(path.c_str()));
  }
  bool RemoveFolder(const std::wstring& path) override {
    return Line("rmdir " + WideToUtf8(path.c_str()));
  }
  bool MakeFolder(const std::wstring& path) override {
    return Line("mkdir " + WideToUtf8(path.c_str()));
  }
  bool Place(const std::wstring& path, std::size_t landing, bool replaces) override {
    return Line("place " + WideToUtf8(staging_.StagedNameOf(landing).c_str()) + " " +
                (replaces ? Backup() : std::string("-")) + " " + WideToUtf8(path.c_str()));
  }
  // Whole or not at all: a journal appears only by this rename.
  bool Finish() {
    if (!Line(std::string(kJournalLastLine)) || !Flush()) return false;
    file_.reset();
    return MoveFileReplacing(written_, places_.journal);
  }
  // Lets the file being written go, so that the transaction's folder can be removed.
  void Close() { file_.reset(); }

 private:
  std::string Backup() { return "b" + std::to_string(backups_++); }
  bool Line(const std::string& line) {
    buffer_ += line;
    buffer_ += '\n';
    return buffer_.size() < kJournalBuffer || Flush();
  }
  bool Flush() {
    if (!WriteToFile(file_, buffer_.data(), buffer_.size())) return false;
    buffer_.clear();
    return true;
  }

  const Places& places_;
  const StagingTarget& staging_;
  std::wstring written_;
  NativeHandle file_;
  std::string buffer_;
  std::size_t backups_ = 0;
};

// A journal read through once when opened, then one step at a time, in either direction: only
// where each step's line starts is kept.
class JournalReader {
 public:
  // False when the journal cannot be read, or is cut short or malformed anywhere.
  bool Open(const std::wstring& path) {
    file_ = OpenFileForReading(path.c_str());
    if (!file_.valid()) return false;
    std::string line;
    std::uint64_t lineStart = 0;
    std::uint64_t at = 0;
    bool first = true;
    bool ended = false;
    char buffer[8192];
    for (;;) {
      std::size_t got = 0;
      if (!ReadFromFile(file_, buffer, sizeof(buffer), &got)) return false;
      if (got == 0) break;
      for (std::size_t i = 0; i < got; ++i, ++at) {
        if (buffer[i] != '\n') {
          if (line.size() >= kMaxJournalLine) return false;
          line.push_back(buffer[i]);
          continue;
        }
        if (ended) return false;
        Step step;
        if (first) {
          if (line != kJournalFirstLine) return false;
          first = false;
        } else if (line == kJournalLastLine) {
          ended = true;
          starts_.push_back(lineStart);  // where the last step's line ends
        } else if (ParseStep(line, &step)) {
          starts_.push_back(lineStart);
        } else {
          return false;
        }
        line.clear();
        lineStart = at + 1;
      }
    }
    // A line without its end is cut short: never read as whole.
    return ended && line.empty();
  }

  std::size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }
  // Lets the journal go: a file held open cannot be removed everywhere.
  void Close() { file_.reset(); }

  // The step numbered `index`; false when its line cannot be read again as it was.
  bool Read(std::size_t index, Step* step) {
    if (index >= size()) return false;
    const std::uint64_t start = starts_[index];
    const std::size_t length = static_cast<std::size_t>(starts_[index + 1] - start);
    if (start < windowAt_ || start + length > windowAt_ + window_.size()) {
      // Steps are read in order forwards or backwards: the window reaches on in that direction.
      const std::uint64_t size = std::max<std::uint64_t>(length, kJournalBuffer);
      std::uint64_t from = start;
      if (index < last_) from = start + length > size ? start + length - size : 0;
      if (!Load(from, static_cast<std::size_t>(size))) return false;
      if (start + length > windowAt_ + window_.size()) return false;
    }
    last_ = index;
    const std::size_t offset = static_cast<std::size_t>(start - windowAt_);
    if (length == 0 || window_[offset + length - 1] != '\n') return false;
    return ParseStep(window_.substr(offset, length - 1), step);
  }

 private:
  bool Load(std::uint64_t from, std::size_t size) {
    window_.clear();
    windowAt_ = from;
    std::int64_t position = 0;
    if (!SeekFile(file_, static_cast<std::int64_t>(from), SeekOrigin::kBegin, &position)) {
      return false;
    }
    window_.resize(size);
    std::size_t filled = 0;
    while (filled < size) {
      std::size_t got = 0;
      if (!ReadFromFile(file_, &window_[filled], size - filled, &got)) return false;
      if (got == 0) break;
      filled += got;
    }
    window_.resize(filled);
    return true;
  }

  NativeHandle file_;
  std::vector<std::uint64_t> starts_;  // each step's line, then the last line's
  std::string window_;
  std::uint64_t windowAt_ = 0;
  std::size_t last_ = 0;
};

// True when `step` has been done, as far as the folder shows. A folder that could not be removed
// (something else lay in it) counts as done: its removal is a courtesy.
bool StepDone(const Places& places, const Step& step) {
  const std::wstring target = places.Full(step.path);
  switch (step.kind) {
    case StepKind::kRemove:
      return !Exists(target) && Exists(places.Staged(step.backup));
    case StepKind::kRemoveFolder:
      return true;
    case StepKind::kMakeFolder:
      return QueryPathKind(target.c_str()) == PathKind::kFolder;
    case StepKind::kPlace:
      return !Exists(places.Staged(step.staged)) && Exists(target) &&
             (step.backup.empty() || Exists(places.Staged(step.backup)));
  }
  return false;
}

// A file another process holds (or that is read-only) is found out before it moves, as an
// update in place finds it; the running updater itself is always moved.
bool Replaceable(const Places& places, const std::wstring& path) {
  return SamePath(path, places.program) || OpenFileForReplacing(path.c_str()).valid();
}

bool DoStep(const Places& places, const Step& step, TransactionAccount* account) {
  const std::wstring target = places.Full(step.path);
  switch (step.kind) {
    case StepKind::kRemove:
      if (!Replaceable(places, target)) return false;
      if (!MoveFileReplacing(target, places.Staged(step.backup))) return false;
      ++account->removed;
      return true;
    case StepKind::kRemoveFolder:
      if (RemoveEmptyFolder(target.c_str())) ++account->foldersRemoved;
      return true;  // a folder that holds more than the release stays
    case StepKind::kMakeFolder:
      if (QueryPathKind(target.c_str()) == PathKind::kFolder) return true;
      if (!CreateFixedModeFolder(target.c_str())) return false;
      ++account->foldersMade;
      return true;
    case StepKind::kPlace:
      if (!step.backup.empty()) {
        if (!Replaceable(places, target)) return false;
        if (!MoveFileReplacing(target, places.Staged(step.backup))) return false;
      }
      if (!MoveFileReplacing(places.Staged(step.staged), target)) return false;
      ++account->placed;
      return true;
  }
  return false;
}

// Undoes whatever of `step` was done; true when nothing of it is left.
bool UndoStep(const Places& places, const Step& step) {
  const std::wstring target = places.Full(step.path);
  switch (step.kind) {
    case StepKind::kRemove: {
      const std::wstring backup = places.Staged(step.backup);
      if (Exists(backup) && !Exists(target)) return MoveFileReplacing(backup, target);
      return true;
    }
    case StepKind::kRemoveFolder:
      if (!Exists(target)) return CreateFixedModeFolder(target.c_str());
      return true;
    case StepKind::kMakeFolder:
      if (QueryPathKind(target.c_str()) == PathKind::kFolder) {
        (void)RemoveEmptyFolder(target.c_str());  // one that holds more than ours may stay
      }
      return true;
    case StepKind::kPlace: {
      const std::wstring staged = places.Staged(step.staged);
      // The new file goes back where it waited, so that undoing twice does no harm.
      if (!Exists(staged) && Exists(target) && !MoveFileReplacing(target, staged)) return false;
      const std::wstring backup = places.Staged(step.backup);
      if (!step.backup.empty() && Exists(backup)) return MoveFileReplacing(backup, target);
      return true;
    }
  }
  return false;
}

// Undoes every step up to `last`, the last first; false when something of one stays, or a step
// cannot be read.
bool UndoFrom(const Places& places, JournalReader* journal, std::size_t last) {
  bool whole = true;
  for (std::size_t i = last + 1; i-- > 0;) {
    Step step;
    if (!journal->Read(i, &step) || !UndoStep(places, step)) whole = false;
  }
  return whole;
}

// The folders below the root that hold `relative`, the outermost first.
std::vector<std::wstring> FoldersAbove(const std::wstring& relative) {
  std::vector<std::wstring> folders;
  for (std::size_t slash = relative.find(L'/'); slash != std::wstring::npos;
       slash = relative.find(L'/', slash + 1)) {
    folders.push_back(relative.substr(0, slash));
  }
  return folders;
}

std::size_t Depth(const std::wstring& relative) {
  return static_cast<std::size_t>(std::count(relative.begin(), relative.end(), L'/'));
}

void RunTransaction(const Places& places, StagingTarget* staging,
                    const ReleaseNames& installedNames, const ReleaseNames& newNames,
                    TransactionAccount* account) {
  staging->StagingDone();
  account->stagedBytes = staging->stagedBytes();
  JournalWriter writer(places, *staging);
  JournalReader journal;
  if (!writer.Open() ||
      !PlanTransaction(places.root, places.program, staging->files(), staging->folders(),
                       installedNames, newNames, &writer) ||
      !writer.Finish() || !journal.Open(places.journal)) {
    account->state = TransactionState::kNotStarted;
    account->failedStep = L"journal";
    account->failedPath = places.journal;
    account->error = LastSystemError();
    writer.Close();
    journal.Close();
    (void)RemoveFile(places.journal);  // where it landed but cannot be read: nothing moved yet
    staging->Clean();
    return;
  }
  for (std::size_t i = 0; i < journal.size(); ++i) {
    Step step;
    const bool read = journal.Read(i, &step);
    if (read && DoStep(places, step, account)) continue;
    account->error = LastSystemError();
    account->failedPath = read ? places.Full(step.path) : places.journal;
    account->failedStep = !read                                ? L"journal"
                          : step.kind == StepKind::kRemove     ? L"remove"
                          : step.kind == StepKind::kMakeFolder ? L"make_folder"
                                                               : L"place";
    if (!UndoFrom(places, &journal, i)) {
      // The journal stays: the next run tries again before anything else.
      account->state = TransactionState::kStuck;
      return;
    }
    account->state = TransactionState::kPutBack;
    journal.Close();
    (void)RemoveFile(places.journal);  // nothing is left to undo; a journal left is undone again
    staging->Clean();
    return;
  }
  account->state = TransactionState::kApplied;
  journal.Close();
  (void)RemoveFile(places.journal);  // a journal left is found complete by the next run
  staging->Clean();
}

// A target that changes nothing in place until a gate says yes, asked once, when the first file
// or folder would take its place (a file takes its date as it does); after a no, every such change
// fails and the files written are dropped.
class GatedTarget final : public ExtractionTarget {
 public:
  GatedTarget(ExtractionTarget* inner, const std::function<bool()>* gate,
              const std::function<bool()>* answered)
      : inner_(inner), gate_(gate), answered_(answered) {}

  bool Open() {
    if (!asked_) {
      asked_ = true;
      open_ = (*gate_)();
    }
    return open_;
  }

  const std::wstring& root() const override { return inner_->root(); }
  const std::wstring& programPath() const override { return inner_->programPath(); }
  bool Prepare(SystemError* error) override { return inner_->Prepare(error); }
  PathKind KindAt(const std::wstring& path, std::wstring* spelling) override {
    return inner_->KindAt(path, spelling);
  }
  bool CreateFolder(const std::wstring& path, SystemError* error) override {
    return Open() && inner_->CreateFolder(path, error);
  }
  std::unique_ptr<FileWriter> WriteFile(const std::wstring& path, bool exists, UnixMode mode,
                                        DosDateTime dosDate) override;
  bool LandsReleasesWhole() const override { return inner_->LandsReleasesWhole(); }
  bool ReadsInstalledFiles() const override { return inner_->ReadsInstalledFiles(); }
  void AddRoomNeeded(std::uint64_t bytes) override { inner_->AddRoomNeeded(bytes); }
  bool ChangesWait() override { return !asked_ && *answered_ && !(*answered_)(); }
  NativeHandle WriteAside(std::wstring* path) override { return inner_->WriteAside(path); }

 private:
  ExtractionTarget* inner_;
  const std::function<bool()>* gate_;
  const std::function<bool()>* answered_;
  bool asked_ = false;
  bool open_ = false;
};

// The inner target's writer, whose file takes its place only once the gate said yes.
class GatedWriter final : public FileWriter {
 public:
  GatedWriter(std::unique_ptr<FileWriter> inner, GatedTarget* target)
      : inner_(std::move(inner)), target_(target) {}

  bool Open() override { return Mirror(inner_->Open()); }
  void Expect(std::uint64_t size) override { inner_->Expect(size); }
  bool Write(const char* bytes, std::size_t size) override {
    return Mirror(inner_->Write(bytes, size));
  }
  bool Commit() override {
    if (!target_->Open()) {
      inner_->Discard();
      return Fail(FailedStep::kReplace, SystemError());
    }
    return Mirror(inner_->Commit());
  }
  bool TakeWritten(NativeHandle* file, std::wstring* path, std::uint64_t bytes) override {
    return inner_->TakeWritten(file, path, bytes) && Mirror(true);
  }
  bool settled() const override { return inner_->settled(); }
  bool Settle() override { return Mirror(inner_->Settle()); }
  void Discard() override { inner_->Discard(); }

 private:
  bool Mirror(bool done) {
    opened_ = inner_->opened();
    written_ = inner_->written();
    mode_ = inner_->mode();
    replacedMode_ = inner_->replacedMode();
    stamped_ = inner_->stamped();
    if (!done && failedStep() == FailedStep::kNone) {
      (void)Fail(inner_->failedStep(), inner_->error());  // false, as `done` is
    }
    return done;
  }

  std::unique_ptr<FileWriter> inner_;
  GatedTarget* target_;
};

std::unique_ptr<FileWriter> GatedTarget::WriteFile(const std::wstring& path, bool exists,
                                                   UnixMode mode, DosDateTime dosDate) {
  return std::make_unique<GatedWriter>(inner_->WriteFile(path, exists, mode, dosDate), this);
}

}  // namespace

std::uint64_t TransactionRoom(const std::wstring& package, const NativeHandle* opened) {
  constexpr std::uint64_t kJournalLine = 32;  // besides the path, at most 3 bytes a unit
  std::uint64_t needed = kJournalLine;
  Unzipper archive;
  if (!archive.OpenArchive(package.c_str(), opened)) return needed;
  for (bool more = archive.GoToFirstEntry(); more; more = archive.GoToNextEntry()) {
    EntryRecord record;
    if (!archive.ReadRecord(&record)) continue;
    const std::uint64_t entry =
        record.size + kJournalLine + 3 * std::char_traits<wchar_t>::length(record.info.fileName);
    needed = needed > UINT64_MAX - entry ? UINT64_MAX : needed + entry;
  }
  return needed;
}

bool PlanTransaction(const std::wstring& root, const std::wstring& program,
                     const PathIndex& landing, const PathIndex& folders,
                     const ReleaseNames& installedNames, const ReleaseNames& newNames,
                     TransactionSteps* steps) {
  const Places places(root);
  const std::wstring recordPath = JoinPath(places.root, kReleaseFileName);
  PathIndex needed;  // folders below the root, in the order first needed
  const auto need = [&](const std::wstring& relative, bool itself) {
    for (const std::wstring& folder : FoldersAbove(relative)) (void)needed.Add(folder);
    if (itself) (void)needed.Add(relative);  // never so many: memory runs out long before
  };
  for (std::size_t i = 0; i < landing.size(); ++i) {
    need(RelativePath(places.root, landing.PathAt(i)), false);
  }
  for (std::size_t i = 0; i < newNames.size(); ++i) need(newNames.PathAt(i), false);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    need(RelativePath(places.root, folders.PathAt(i)), true);
  }

  PathIndex emptied;
  std::vector<std::wstring> foldersRemoved;
  for (std::size_t i = 0; i < installedNames.size(); ++i) {
    const std::wstring relative = installedNames.PathAt(i);
    const std::wstring full = places.Full(relative);
    if (newNames.Names(relative) || landing.Find(full) != PathIndex::kNone ||
        QueryPathKind(full.c_str()) != PathKind::kOther) {
      continue;
    }
    // Without its own file or its key no later update could be applied, or checked.
    if (SamePath(full, program) || SamePath(full, JoinPath(places.root, kKeyFileName))) continue;
    if (!steps->Remove(relative)) return false;
    for (const std::wstring& folder : FoldersAbove(relative)) {
      if (needed.Find(folder) != PathIndex::kNone || emptied.Find(folder) != PathIndex::kNone) {
        continue;
      }
      (void)emptied.Add(folder);
      foldersRemoved.push_back(folder);
    }
  }
  // The innermost first, so that each is empty once what it held is gone.
  std::stable_sort(
      foldersRemoved.begin(), foldersRemoved.end(),
      [](const std::wstring& a, const std::wstring& b) { return Depth(a) > Depth(b); });
  for (const std::wstring& folder : foldersRemoved) {
    if (!steps->RemoveFolder(folder)) return false;
  }
  for (std::size_t i = 0; i < needed.size(); ++i) {
    const std::wstring folder = needed.PathAt(i);
    if (QueryPathKind(places.Full(folder).c_str()) != PathKind::kFolder &&
        !steps->MakeFolder(folder)) {
      return false;
    }
  }
  std::size_t record = PathIndex::kNone;
  // Listed now, right before the journal: a name no folder holds costs no call.
  KnownNames present;
  const auto place = [&](std::size_t file) {
    const std::wstring path = landing.PathAt(file);
    return steps->Place(
        RelativePath(places.root, path), file,
        !present.SurelyAbsent(path) && QueryPathKind(path.c_str()) == PathKind::kOther);
  };
  for (std::size_t i = 0; i < landing.size(); ++i) {
    if (record == PathIndex::kNone && SamePath(landing.PathAt(i), recordPath)) {
      record = i;
      continue;
    }
    if (!place(i)) return false;
  }
  // The record lands last: it names the new release only once the rest of it stands.
  return record == PathIndex::kNone || place(record);
}

namespace {

// Gathers a plan's steps.
class GatheredSteps final : public TransactionSteps {
 public:
  explicit GatheredSteps(TransactionPlan* plan) : plan_(plan) {}
  bool Remove(const std::wstring& path) override {
    plan_->removes.push_back(path);
    return true;
  }
  bool RemoveFolder(const std::wstring& path) override {
    plan_->foldersRemoved.push_back(path);
    return true;
  }
  bool MakeFolder(const std::wstring& path) override {
    plan_->foldersMade.push_back(path);
    return true;
  }
  bool Place(const std::wstring& path, std::size_t landing, bool replaces) override {
    (void)landing;  // the paths say it
    plan_->places.push_back(path);
    plan_->replaces.push_back(replaces);
    return true;
  }

 private:
  TransactionPlan* plan_;
};

}  // namespace

TransactionPlan PlanTransaction(const std::wstring& root, const std::wstring& program,
                                const std::vector<std::wstring>& landing,
                                const std::vector<std::wstring>& folders,
                                const ReleaseNames& installedNames, const ReleaseNames& newNames) {
  PathIndex landingIndex;
  for (const std::wstring& path : landing) (void)landingIndex.Add(path);
  PathIndex folderIndex;
  for (const std::wstring& path : folders) (void)folderIndex.Add(path);
  TransactionPlan plan;
  GatheredSteps gathered(&plan);
  (void)PlanTransaction(root, program, landingIndex, folderIndex, installedNames, newNames,
                        &gathered);  // gathering never stops it
  return plan;
}

PackageOutcome ApplyPackage(const std::wstring& package, const std::wstring& folder,
                            TargetLedger* ledger, const std::function<void(EntryReport&&)>& onEntry,
                            const NativeHandle* opened, const ReleaseState* installed,
                            TransactionAccount* account, const std::function<bool()>& mayChange,
                            const std::function<bool()>& answered) {
  const Places places(folder);
  // A transaction the start of the run could not finish (a file still held by the host, say) is
  // tried once more now that the host has ended; one that stays keeps its staging untouched.
  if (QueryPathKind(places.journal.c_str()) != PathKind::kNothing) {
    (void)FinishInterruptedRelease(folder);  // what stays makes the staging below fail
  }
  FolderTarget folderTarget(folder);
  GatedTarget gated(&folderTarget, &mayChange, &answered);
  ExtractionTarget& target = mayChange ? static_cast<ExtractionTarget&>(gated) : folderTarget;
  StagingTarget staging(folder, TransactionRoom(package, opened));
  bool entryFailed = false;
  const auto watch = [&](EntryReport&& entry) {
    if (!entryFailed && entry.outcome != EntryOutcome::kFileWritten &&
        entry.outcome != EntryOutcome::kFolderMade) {
      entryFailed = true;
      account->failedPath = entry.path.empty() ? entry.name : entry.path;
      account->failedStep = L"stage";
      account->error = entry.error;
    }
    if (onEntry) onEntry(std::move(entry));
  };
  PackageOutcome outcome =
      WalkPackage(package, &target, ledger, watch, opened, installed, &staging);
  if (!outcome.keptFolders) {
    *account = TransactionAccount();
    return outcome;
  }
  if (staging.roomShort()) {
    account->state = TransactionState::kNotStarted;
    account->failedStep = L"room";
    account->failedPath = places.root;
    account->stagedBytes = staging.roomNeeded();
    return outcome;
  }
  if (!outcome.usable() || entryFailed) {
    if (outcome.usable()) account->state = TransactionState::kNotStarted;
    staging.Clean();
    return outcome;
  }
  if (mayChange && !mayChange()) {
    account->state = TransactionState::kNotStarted;
    staging.Clean();
    return outcome;
  }
  // The installed record as read before anything moved: the files the old release had.
  RunTransaction(places, &staging, outcome.release.installed.files, outcome.release.package.files,
                 account);
  return outcome;
}

RecoveryState FinishInterruptedRelease(const std::wstring& folder) {
  const Places places(folder);
  if (places.root.empty() || places.journal.empty()) return RecoveryState::kNothing;
  if (QueryPathKind(places.journal.c_str()) == PathKind::kNothing) {
    // A transaction that never began, or ended: only its folder may be left.
    if (Exists(places.staging)) (void)RemoveTransactionFolder(places.staging);  // tried each run
    return RecoveryState::kNothing;
  }
  JournalReader journal;
  if (!journal.Open(places.journal)) return RecoveryState::kStuck;
  bool complete = true;
  for (std::size_t i = 0; i < journal.size() && complete; ++i) {
    Step step;
    if (!journal.Read(i, &step)) return RecoveryState::kStuck;
    complete = StepDone(places, step);
  }
  RecoveryState state = RecoveryState::kCompleted;
  if (!complete) {
    if (journal.size() > 0 && !UndoFrom(places, &journal, journal.size() - 1)) {
      return RecoveryState::kStuck;
    }
    state = RecoveryState::kPutBack;
  }
  journal.Close();
  (void)RemoveFile(places.journal);               // found again, it is complete or undone: harmless
  (void)RemoveTransactionFolder(places.staging);  // tried again by the next run
  return state;
}

}  // namespace updater
