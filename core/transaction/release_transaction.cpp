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

std::string JournalText(const std::vector<Step>& steps) {
  std::string text = std::string(kJournalFirstLine) + "\n";
  for (const Step& step : steps) {
    const std::string path = WideToUtf8(step.path.c_str());
    switch (step.kind) {
      case StepKind::kRemove:
        text += "remove " + WideToUtf8(step.backup.c_str()) + " " + path + "\n";
        break;
      case StepKind::kRemoveFolder:
        text += "rmdir " + path + "\n";
        break;
      case StepKind::kMakeFolder:
        text += "mkdir " + path + "\n";
        break;
      case StepKind::kPlace:
        text += "place " + WideToUtf8(step.staged.c_str()) + " " +
                (step.backup.empty() ? std::string("-") : WideToUtf8(step.backup.c_str())) + " " +
                path + "\n";
        break;
    }
  }
  return text + kJournalLastLine + "\n";
}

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

bool ParseJournal(const std::string& text, std::vector<Step>* steps) {
  std::size_t start = 0;
  bool first = true;
  bool ended = false;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) return false;  // cut short: never read as whole
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (ended) return false;
    if (first) {
      if (line != kJournalFirstLine) return false;
      first = false;
      continue;
    }
    if (line == kJournalLastLine) {
      ended = true;
      continue;
    }
    std::string kind;
    if (!TakeWord(&line, &kind)) return false;
    Step step;
    std::string staged;
    std::string backup;
    if (kind == "remove") {
      step.kind = StepKind::kRemove;
      if (!TakeWord(&line, &backup) || !IsOwnName(backup)) return false;
    } else if (kind == "rmdir") {
      step.kind = StepKind::kRemoveFolder;
    } else if (kind == "mkdir") {
      step.kind = StepKind::kMakeFolder;
    } else if (kind == "place") {
      step.kind = StepKind::kPlace;
      if (!TakeWord(&line, &staged) || !TakeWord(&line, &backup) || !IsOwnName(staged) ||
          (backup != "-" && !IsOwnName(backup))) {
        return false;
      }
      if (backup == "-") backup.clear();
    } else {
      return false;
    }
    if (!IsReleasePath(line)) return false;
    step.path = Utf8ToWide(line.c_str());
    step.staged = Utf8ToWide(staged.c_str());
    step.backup = Utf8ToWide(backup.c_str());
    steps->push_back(std::move(step));
  }
  return ended;
}

bool ReadWholeFile(const std::wstring& path, std::string* text) {
  const NativeHandle file = OpenFileForReading(path.c_str());
  if (!file.valid()) return false;
  char buffer[8192];
  for (;;) {
    std::size_t got = 0;
    if (!ReadFromFile(file, buffer, sizeof(buffer), &got)) return false;
    if (got == 0) return true;
    text->append(buffer, got);
  }
}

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

bool UndoFrom(const Places& places, const std::vector<Step>& steps, std::size_t last) {
  bool whole = true;
  for (std::size_t i = last + 1; i-- > 0;) {
    if (!UndoStep(places, steps[i])) whole = false;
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

// The steps that turn the installed release into the staged one.
std::vector<Step> PlanSteps(const Places& places, const StagingTarget& staging,
                            const std::vector<std::string>& installedNames,
                            const std::vector<std::string>& newNames) {
  std::vector<std::wstring> landing;
  for (const StagedFile& file : staging.files()) landing.push_back(file.path);
  const TransactionPlan plan = PlanTransaction(places.root, places.program, landing,
                                               staging.folders(), installedNames, newNames);
  std::vector<Step> steps;
  std::size_t backups = 0;
  for (const std::wstring& path : plan.removes) {
    Step step;
    step.kind = StepKind::kRemove;
    step.path = path;
    step.backup = L"b" + std::to_wstring(backups++);
    steps.push_back(std::move(step));
  }
  for (const std::wstring& path : plan.foldersRemoved) {
    Step step;
    step.kind = StepKind::kRemoveFolder;
    step.path = path;
    steps.push_back(std::move(step));
  }
  for (const std::wstring& path : plan.foldersMade) {
    Step step;
    step.kind = StepKind::kMakeFolder;
    step.path = path;
    steps.push_back(std::move(step));
  }
  // Staged names by landing path, the plan keeping the staging's order but the record's.
  TargetLedger staged;
  for (std::size_t i = 0; i < staging.files().size(); ++i) {
    staged.RecordFile(staging.files()[i].path, i, 0, false, 0);
  }
  for (std::size_t i = 0; i < plan.places.size(); ++i) {
    Step step;
    step.kind = StepKind::kPlace;
    step.path = plan.places[i];
    step.staged = staging.files()[staged.Find(places.Full(plan.places[i]))->entry].staged;
    if (plan.replaces[i]) step.backup = L"b" + std::to_wstring(backups++);
    steps.push_back(std::move(step));
  }
  return steps;
}

bool WriteJournal(const Places& places, const std::vector<Step>& steps) {
  const std::string text = JournalText(steps);
  const std::wstring written = places.Staged(L"journal");
  {
    const NativeHandle file = CreateNewFile(written.c_str());
    if (!file.valid() || !WriteToFile(file, text.data(), text.size())) return false;
  }
  // Whole or not at all: a journal appears only by this rename.
  return MoveFileReplacing(written, places.journal);
}

void RunTransaction(const Places& places, StagingTarget* staging,
                    const std::vector<std::string>& installedNames,
                    const std::vector<std::string>& newNames, TransactionAccount* account) {
  staging->StagingDone();
  for (const StagedFile& file : staging->files()) account->stagedBytes += file.bytes;
  const std::vector<Step> steps = PlanSteps(places, *staging, installedNames, newNames);
  if (!WriteJournal(places, steps)) {
    account->state = TransactionState::kNotStarted;
    account->failedStep = L"journal";
    account->failedPath = places.journal;
    account->error = LastSystemError();
    staging->Clean();
    return;
  }
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (DoStep(places, steps[i], account)) continue;
    account->error = LastSystemError();
    account->failedPath = places.Full(steps[i].path);
    switch (steps[i].kind) {
      case StepKind::kRemove:
        account->failedStep = L"remove";
        break;
      case StepKind::kMakeFolder:
        account->failedStep = L"make_folder";
        break;
      default:
        account->failedStep = L"place";
        break;
    }
    if (!UndoFrom(places, steps, i)) {
      // The journal stays: the next run tries again before anything else.
      account->state = TransactionState::kStuck;
      return;
    }
    account->state = TransactionState::kPutBack;
    (void)RemoveFile(places.journal);  // nothing is left to undo; a journal left is undone again
    staging->Clean();
    return;
  }
  account->state = TransactionState::kApplied;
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

TransactionPlan PlanTransaction(const std::wstring& root, const std::wstring& program,
                                const std::vector<std::wstring>& landing,
                                const std::vector<std::wstring>& folders,
                                const std::vector<std::string>& installedNames,
                                const std::vector<std::string>& newNames) {
  const Places places(root);
  const std::wstring recordPath = JoinPath(places.root, kReleaseFileName);
  TargetLedger kept;
  TargetLedger needed;
  TransactionPlan plan;
  std::vector<std::wstring> neededOrder;
  const auto need = [&](const std::wstring& relative, bool itself) {
    std::vector<std::wstring> above = FoldersAbove(relative);
    if (itself) above.push_back(relative);
    for (const std::wstring& folder : above) {
      const std::wstring full = places.Full(folder);
      if (needed.Find(full) != nullptr) continue;
      needed.RecordFolder(full, neededOrder.size());
      neededOrder.push_back(folder);
    }
  };
  for (const std::wstring& path : landing) {
    kept.RecordFile(path, 0, 0, false, 0);
    need(RelativePath(places.root, path), false);
  }
  for (const std::string& name : newNames) {
    const std::wstring relative = Utf8ToWide(name.c_str());
    kept.RecordFile(places.Full(relative), 0, 0, false, 0);
    need(relative, false);
  }
  for (const std::wstring& folder : folders) need(RelativePath(places.root, folder), true);

  TargetLedger emptied;
  for (const std::string& name : installedNames) {
    const std::wstring relative = Utf8ToWide(name.c_str());
    const std::wstring full = places.Full(relative);
    if (kept.Find(full) != nullptr || QueryPathKind(full.c_str()) != PathKind::kOther) continue;
    // Without its own file or its key no later update could be applied, or checked.
    if (SamePath(full, program) || SamePath(full, JoinPath(places.root, kKeyFileName))) continue;
    plan.removes.push_back(relative);
    for (const std::wstring& folder : FoldersAbove(relative)) {
      const std::wstring folderPath = places.Full(folder);
      if (needed.Find(folderPath) != nullptr || emptied.Find(folderPath) != nullptr) continue;
      emptied.RecordFolder(folderPath, plan.foldersRemoved.size());
      plan.foldersRemoved.push_back(folder);
    }
  }
  // The innermost first, so that each is empty once what it held is gone.
  std::stable_sort(
      plan.foldersRemoved.begin(), plan.foldersRemoved.end(),
      [](const std::wstring& a, const std::wstring& b) { return Depth(a) > Depth(b); });
  for (const std::wstring& folder : neededOrder) {
    if (QueryPathKind(places.Full(folder).c_str()) != PathKind::kFolder) {
      plan.foldersMade.push_back(folder);
    }
  }
  const std::wstring* record = nullptr;
  // Listed now, right before the journal: a name no folder holds costs no call.
  KnownNames present;
  const auto place = [&](const std::wstring& path) {
    plan.places.push_back(RelativePath(places.root, path));
    plan.replaces.push_back(!present.SurelyAbsent(path) &&
                            QueryPathKind(path.c_str()) == PathKind::kOther);
  };
  for (const std::wstring& path : landing) {
    if (SamePath(path, recordPath)) {
      record = &path;
      continue;
    }
    place(path);
  }
  // The record lands last: it names the new release only once the rest of it stands.
  if (record != nullptr) place(*record);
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
  std::string text;
  std::vector<Step> steps;
  if (!ReadWholeFile(places.journal, &text) || !ParseJournal(text, &steps)) {
    return RecoveryState::kStuck;
  }
  const bool complete = std::all_of(steps.begin(), steps.end(),
                                    [&places](const Step& step) { return StepDone(places, step); });
  RecoveryState state = RecoveryState::kCompleted;
  if (!complete) {
    if (!steps.empty() && !UndoFrom(places, steps, steps.size() - 1)) return RecoveryState::kStuck;
    state = RecoveryState::kPutBack;
  }
  (void)RemoveFile(places.journal);               // found again, it is complete or undone: harmless
  (void)RemoveTransactionFolder(places.staging);  // tried again by the next run
  return state;
}

}  // namespace updater
