#include "core/extraction/package_walk.h"

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/archive/entry_data_reader.h"
#include "core/archive/unzipper.h"
#include "core/delta/file_patch_base.h"
#include "core/delta/patch_applier.h"
#include "core/delta/patch_format.h"
#include "core/extraction/entry_name.h"
#include "core/extraction/entry_plan.h"
#include "core/extraction/file_mode.h"
#include "core/os/files.h"
#include "core/os/paths.h"
#include "core/os/system_error.h"
#include "core/path/path_text.h"
#include "core/release/file_sha256.h"
#include "core/release/release_record.h"
#include "core/support/folder_listing.h"
#include "core/support/utf8.h"

namespace updater {

namespace {

// What lies at a path: made by an entry of this walk, or there before.
struct Found {
  PathKind kind = PathKind::kNothing;
  std::wstring path;  // as it is spelled there
  std::size_t entry = kInstalled;
};

// 32 bytes from the record's 64 lower-case hexadecimal digits (the parser checked them).
Sha256Bytes DigestBytes(const std::string& hex) {
  Sha256Bytes bytes{};
  const auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (std::size_t i = 0; i < bytes.size() && 2 * i + 1 < hex.size(); ++i) {
    bytes[i] = static_cast<unsigned char>(nibble(hex[2 * i]) * 16 + nibble(hex[2 * i + 1]));
  }
  return bytes;
}

// The installed file a record's name stands for below `root`; empty when it lies outside.
std::wstring InstalledPath(const std::wstring& root, const std::string& name) {
  return ResolveInside(JoinPath(root, Utf8ToWide(name.c_str())), root, false);
}

// True when writing an entry that carries `entry` over the installed file at `path` would leave
// its mode as it is, as on a platform that keeps none.
bool ModeStays(const std::wstring& path, UnixMode entry) {
  FolderItem facts;
  SystemError error;
  if (!ReadFileFacts(path, &facts, &error)) return false;
  if (!facts.hasMode) return true;
  UnixMode installed;
  installed.present = true;
  installed.bits = facts.mode;
  return ModeAfterEntry(installed, entry).bits == facts.mode;
}

// A patch entry's data as the applier reads it.
class EntryPatchInput final : public PatchInput {
 public:
  explicit EntryPatchInput(EntryDataReader* reader) : reader_(reader) {}
  bool Read(unsigned char* data, std::size_t capacity, std::size_t* got) override {
    return reader_->Read(reinterpret_cast<char*>(data), capacity, got);
  }

 private:
  EntryDataReader* reader_;
};

// An entry's data written ahead into a file of its own.
class AsideSink final : public EntryDataSink {
 public:
  explicit AsideSink(const NativeHandle* file) : file_(file) {}
  bool Open() override { return true; }
  void Expect(std::uint64_t size) override {
    (void)ReserveFileSpace(*file_, size);  // without it, the writes make room as they go
  }
  bool Write(const char* bytes, std::size_t size) override {
    if (!WriteToFile(*file_, bytes, size)) return false;
    written_ += size;
    return true;
  }
  std::uint64_t written() const { return written_; }

 private:
  const NativeHandle* file_;
  std::uint64_t written_ = 0;
};

// A patch's result handed to the target's writer as it is made.
class WriterOutput final : public PatchOutput {
 public:
  explicit WriterOutput(FileWriter* writer) : writer_(writer) {}
  bool Write(const unsigned char* data, std::size_t size) override {
    return writer_->Write(reinterpret_cast<const char*>(data), size);
  }

 private:
  FileWriter* writer_;
};

using EntrySink = std::function<void(EntryReport&&)>;

class Walk {
 public:
  Walk(Unzipper* archive, ExtractionTarget* target, TargetLedger* ledger, bool keepFolders,
       const std::vector<ReleaseFileLine>* patches = nullptr,
       const std::set<std::string>* inPlace = nullptr)
      : archive_(archive),
        target_(target),
        ledger_(ledger),
        keepFolders_(keepFolders),
        patches_(patches),
        inPlace_(inPlace) {}

  ~Walk() {
    Settle(nullptr);
    for (Aside& aside : asides_) Drop(&aside);
  }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  // Applies the current entry. Its account goes to `onEntry` (which may be empty) once its file
  // has taken its place, after those of the entries before it: a file the target still names
  // on a thread of its own waits, while the next entries are applied.
  void ApplyCurrentEntry(std::size_t index, const EntrySink& onEntry) {
    EntryReport report;
    report.index = index;
    EntryRecord record;
    const bool readable = archive_->ReadRecord(&record);
    const EntryPlan plan = PlanEntry(record, readable, target_->root(), keepFolders_);
    report.name = plan.name;
    report.size = plan.size;
    report.dosDate = plan.dosDate;
    report.method = plan.method;
    report.reason = plan.reason;
    if (plan.action != EntryAction::kSkip) WriteAheadWhileChangesWait();
    // What a waiting file becomes decides what this entry finds: a folder's parts, or a file of
    // the same name, are looked for once it has its place.
    if (plan.action != EntryAction::kWriteFile || Waits(plan.path)) Settle(onEntry);
    std::unique_ptr<FileWriter> landing;
    switch (plan.action) {
      case EntryAction::kWriteFile:
        landing = ApplyFile(plan, &report);
        break;
      case EntryAction::kMakeFolder:
        ApplyFolder(plan, &report);
        break;
      case EntryAction::kSkip:
        report.outcome = EntryOutcome::kSkipped;
        break;
    }
    if (landing == nullptr) {
      Settle(onEntry);
      Deliver(std::move(report), onEntry);
      return;
    }
    if (waiting_.size() == kMostWaiting) SettleOldest(onEntry);
    waiting_.push_back(Waiting{std::move(report), std::move(landing)});
  }

  // Waits for every file still taking its place, handing on the accounts.
  void Settle(const EntrySink& onEntry) {
    while (!waiting_.empty()) SettleOldest(onEntry);
  }

 private:
  // Files whose place the target still gives them: few, so that their accounts come soon.
  static constexpr std::size_t kMostWaiting = 16;
  // Written ahead while the target's changes wait: the largest files, as many as have room.
  static constexpr std::size_t kMostAside = 16;
  static constexpr std::uint64_t kAsideAtLeast = 256 * 1024;

  // An entry's data, whole and checked, written ahead into a temporary file.
  struct Aside {
    EntryPosition at;
    std::uint64_t bytes = 0;
    NativeHandle file;
    std::wstring path;
  };

  // While the target's first change would wait (a signature still being checked), the largest
  // file entries from here on are written aside until the wait is over: their writers take them
  // once their entries come, so that the wait is not lost. Done once, and the walk then goes on
  // from where it was. They are written the last in the archive first: a copy still being made
  // brings the bytes far beyond its front from the end down, so each comes without waiting for
  // the one before it to be copied.
  void WriteAheadWhileChangesWait() {
    if (asideTried_ || !target_->ChangesWait()) return;
    asideTried_ = true;
    EntryPosition back;
    if (!archive_->CurrentPosition(&back)) return;
    std::vector<std::pair<std::uint64_t, EntryPosition>> largest;
    do {
      EntryRecord record;
      EntryPosition at;
      if (!archive_->ReadRecord(&record) || record.info.isFolder || record.size < kAsideAtLeast ||
          !archive_->CurrentPosition(&at)) {
        continue;
      }
      if (largest.size() == kMostAside && largest.back().first >= record.size) continue;
      if (largest.size() == kMostAside) largest.pop_back();
      // After those of the same size: an earlier entry of a size comes first.
      const auto place = std::upper_bound(
          largest.begin(), largest.end(), record.size,
          [](std::uint64_t size, const auto& entry) { return size > entry.first; });
      largest.emplace(place, record.size, at);
    } while (archive_->GoToNextEntry());
    std::sort(largest.begin(), largest.end(),
              [](const auto& a, const auto& b) { return a.second.index > b.second.index; });
    for (const auto& entry : largest) {
      if (!target_->ChangesWait()) break;
      Aside aside;
      aside.at = entry.second;
      EntryRecord record;
      if (!archive_->GoToPosition(aside.at) || !archive_->ReadRecord(&record)) continue;
      aside.file = target_->WriteAside(&aside.path);
      if (!aside.file.valid()) break;
      AsideSink sink(&aside.file);
      const bool whole = archive_->ReadEntryData(record.size, &sink);
      aside.bytes = sink.written();
      if (whole && aside.bytes == record.size) {
        asides_.push_back(std::move(aside));
      } else {
        Drop(&aside);
      }
    }
    (void)archive_->GoToPosition(back);  // it was there a moment ago
  }

  // The data written aside for the current entry, if any: taken out of the list.
  bool TakeAside(std::uint64_t size, Aside* found) {
    EntryPosition at;
    if (asides_.empty() || !archive_->CurrentPosition(&at)) return false;
    for (auto it = asides_.begin(); it != asides_.end(); ++it) {
      if (it->at.directoryOffset != at.directoryOffset || it->at.index != at.index) continue;
      *found = std::move(*it);
      asides_.erase(it);
      if (found->bytes == size) return true;
      Drop(found);
      return false;
    }
    return false;
  }

  static void Drop(Aside* aside) {
    aside->file.reset();
    if (!aside->path.empty()) (void)RemoveFile(aside->path);  // else removed by the next run
    aside->path.clear();
  }

  struct Waiting {
    EntryReport report;
    std::unique_ptr<FileWriter> writer;
  };

  bool Waits(const std::wstring& path) const {
    for (const Waiting& waiting : waiting_) {
      if (SamePath(waiting.report.path, path)) return true;
    }
    return false;
  }

  void SettleOldest(const EntrySink& onEntry) {
    Waiting oldest = std::move(waiting_.front());
    waiting_.pop_front();
    if (oldest.writer->Settle()) {
      Landed(*oldest.writer, &oldest.report);
    } else {
      Failed(oldest.writer->failedStep(), oldest.writer->error(), &oldest.report);
    }
    oldest.writer.reset();
    Deliver(std::move(oldest.report), onEntry);
  }

  static void Deliver(EntryReport&& report, const EntrySink& onEntry) {
    if (onEntry) onEntry(std::move(report));
  }

  // The file took its place: the account says how, and the ledger remembers it.
  void Landed(const FileWriter& writer, EntryReport* report) {
    report->outcome = EntryOutcome::kFileWritten;
    report->mode = writer.mode();
    report->replacedMode = writer.replacedMode();
    report->stamped = writer.stamped();
    if (ledger_ != nullptr) {
      ledger_->RecordFile(report->path, report->index, report->bytes, report->stamped,
                          report->dosDate);
    }
  }

  Found Find(const std::wstring& path) {
    Found found;
    const LedgerNode* node = ledger_ != nullptr ? ledger_->Find(path) : nullptr;
    if (node != nullptr) {
      found.kind = node->kind;
      found.path = node->path;
      found.entry = node->entry;
      return found;
    }
    found.path = path;
    found.kind =
        SamePath(path, target_->root()) ? PathKind::kFolder : target_->KindAt(path, &found.path);
    return found;
  }

  // Returns the writer of a file that is still taking its place (see FileWriter::settled); null
  // once the account is whole.
  std::unique_ptr<FileWriter> ApplyFile(const EntryPlan& plan, EntryReport* report) {
    report->flattened = plan.flattened;
    const Found existing = Find(plan.path);
    report->path = existing.path;
    report->replacesRunningProgram =
        !target_->programPath().empty() && SamePath(existing.path, target_->programPath());
    if (existing.kind == PathKind::kFolder) {
      report->outcome = EntryOutcome::kFolderInTheWay;
      report->blocker = existing.entry;
      return nullptr;
    }
    const ReleaseFileLine* patch = PatchFor(plan.path);
    if (patch != nullptr && existing.entry == kInstalled && IsResultAlready(*patch) &&
        ModeStays(existing.path, plan.mode)) {
      KeepInstalled(plan, *patch, report);
      return nullptr;
    }
    // Said of a file that fails too: it is the file that stays as it was.
    report->replaces = existing.kind == PathKind::kOther;
    report->replaced = existing.entry;
    std::unique_ptr<FileWriter> writer = target_->WriteFile(
        existing.path, existing.kind == PathKind::kOther, plan.mode, plan.dosDate);
    Aside aside;
    bool whole = false;
    if (patch == nullptr && TakeAside(plan.size, &aside) &&
        writer->TakeWritten(&aside.file, &aside.path, aside.bytes)) {
      whole = true;
    } else {
      Drop(&aside);
      whole = patch == nullptr ? archive_->ReadEntryData(plan.size, writer.get())
                               : ReadPatched(plan, *patch, existing.path, writer.get());
    }
    if (!writer->opened()) {
      report->outcome = EntryOutcome::kDataRefused;
      return nullptr;
    }
    report->patched = patch != nullptr;
    // A target that reads no installed file makes no result: it takes the record's word for it.
    report->bytes =
        patch != nullptr && !target_->ReadsInstalledFiles() ? patch->size : writer->written();
    if (writer->failedStep() != FailedStep::kNone) {
      writer->Discard();
      Failed(writer->failedStep(), writer->error(), report);
      return nullptr;
    }
    // Data that breaks off or fails its check never takes the target's place.
    if (!whole) {
      writer->Discard();
      report->outcome = EntryOutcome::kFileDamaged;
      return nullptr;
    }
    if (!writer->Commit()) {
      Failed(writer->failedStep(), writer->error(), report);
      return nullptr;
    }
    if (!writer->settled()) return writer;
    Landed(*writer, report);
    return nullptr;
  }

  // The installed file is the patch's result already (a rerun after a run cut off once it had
  // landed): it stays as it is, neither written nor stamped. The entry's data is still read to
  // its end and checked, so that a damaged package fails as it would otherwise.
  void KeepInstalled(const EntryPlan& plan, const ReleaseFileLine& patch, EntryReport* report) {
    report->patched = true;
    report->inPlace = true;
    report->replacesRunningProgram = false;  // nothing takes its place
    EntryDataReader reader(archive_, plan.size);
    if (!reader.valid()) {
      report->outcome = EntryOutcome::kDataRefused;
      return;
    }
    if (!reader.ReadToEnd()) {
      report->bytes = reader.read();
      report->outcome = EntryOutcome::kFileDamaged;
      return;
    }
    // Not in the ledger: nothing of the package lands there, and the transaction (as the check
    // predicts it) keeps the installed file as it keeps any the new release names unchanged.
    report->bytes = patch.size;
    report->outcome = EntryOutcome::kFileWritten;
  }

  // Makes the folder and the missing folders above it, one level at a time from the root,
  // stopping at the first that cannot be made.
  void ApplyFolder(const EntryPlan& plan, EntryReport* report) {
    report->path = plan.path;
    std::wstring current = target_->root();
    const std::wstring rest = RelativePath(current, plan.path);
    std::size_t start = 0;
    while (start < rest.size()) {
      std::size_t end = rest.find(L'/', start);
      if (end == std::wstring::npos) end = rest.size();
      const std::wstring part = rest.substr(start, end - start);
      start = end + 1;
      const std::wstring joined = JoinPath(current, part);
      // Each folder on the way is named as the system resolves it: Windows drops trailing
      // dots and spaces, and a name of nothing else names no new folder at all.
      const std::wstring next = WithoutTrailingSeparator(FullPath(joined.c_str()));
      if (joined.empty() || next.size() <= current.size() ||
          !SamePath(next.substr(0, current.size()), current)) {
        report->outcome = EntryOutcome::kFolderNameRefused;
        report->blockedAt = joined;
        return;
      }
      const Found found = Find(next);
      if (found.kind == PathKind::kFolder) {
        current = found.path;
        continue;
      }
      if (found.kind == PathKind::kOther) {
        report->outcome = EntryOutcome::kFileInTheWay;
        report->blockedAt = found.path;
        report->blocker = found.entry;
        return;
      }
      if (!NameAllowed(NameOfPath(next))) {
        report->outcome = EntryOutcome::kFolderNameRefused;
        report->blockedAt = next;
        return;
      }
      SystemError error;
      if (!target_->CreateFolder(next, &error)) {
        Failed(FailedStep::kMakeFolder, error, report);
        report->blockedAt = next;
        return;
      }
      if (ledger_ != nullptr) ledger_->RecordFolder(next, report->index);
      report->foldersAdded.push_back(next);
      current = next;
    }
    report->outcome = EntryOutcome::kFolderMade;
    report->path = current;  // as the folder is spelled, where names ignore case
  }

  // The record's line for a file shipped as a patch that lands at `path`; null for a whole one.
  const ReleaseFileLine* PatchFor(const std::wstring& path) {
    if (patches_ == nullptr || !keepFolders_) return nullptr;
    if (patches_->empty()) return nullptr;
    if (patchesByName_.empty()) {
      // Sorted once: a package of many patches costs a search an entry, not a pass.
      for (const ReleaseFileLine& line : *patches_) patchesByName_.push_back(&line);
      std::stable_sort(
          patchesByName_.begin(), patchesByName_.end(),  // the first of a name wins
          [](const ReleaseFileLine* a, const ReleaseFileLine* b) { return a->name < b->name; });
    }
    const std::string name = WideToUtf8(RelativePath(target_->root(), path).c_str());
    const auto found = std::lower_bound(
        patchesByName_.begin(), patchesByName_.end(), name,
        [](const ReleaseFileLine* line, const std::string& wanted) { return line->name < wanted; });
    return found != patchesByName_.end() && (*found)->name == name ? *found : nullptr;
  }

  // Writes the patch's result as the entry's data is read: made from the installed base at
  // `path`, or that file itself where it already is the result (a run cut off after it landed,
  // where the installed file's mode would change). False when the data breaks off, fails its
  // check, or the result is not the one the record names.
  bool ReadPatched(const EntryPlan& plan, const ReleaseFileLine& patch, const std::wstring& path,
                   FileWriter* writer) {
    EntryDataReader reader(archive_, plan.size);
    if (!reader.valid() || !writer->Open()) return false;
    if (!target_->ReadsInstalledFiles()) return reader.ReadToEnd();
    FilePatchBase installed(path);
    if (!installed.valid()) return false;
    WriterOutput output(writer);
    if (IsResultAlready(patch)) {
      std::vector<unsigned char> chunk(1 << 16);
      for (std::uint64_t at = 0; at < installed.Size();) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), installed.Size() - at));
        if (!installed.ReadAt(at, chunk.data(), piece) || !output.Write(chunk.data(), piece)) {
          return false;
        }
        at += piece;
      }
      return reader.ReadToEnd();
    }
    PatchExpectation expected;
    expected.base_size = patch.base_size;
    expected.base_sha256 = DigestBytes(patch.base_sha256);
    expected.result_size = patch.size;
    expected.result_sha256 = DigestBytes(patch.sha256);
    EntryPatchInput input(&reader);
    const PatchOutcome outcome = ApplyPatch(input, installed, output, &expected);
    // The applier reads to the stream's end, where the entry's checks are made; a patch that
    // failed them fails here too.
    return outcome.error == PatchError::kNone && outcome.written == patch.size &&
           outcome.result_sha256 == expected.result_sha256 && reader.ReadToEnd();
  }

  bool IsResultAlready(const ReleaseFileLine& patch) const {
    return inPlace_ != nullptr && inPlace_->count(patch.name) > 0;
  }

  static void Failed(FailedStep step, const SystemError& error, EntryReport* report) {
    report->outcome = EntryOutcome::kFailed;
    report->failedStep = step;
    report->error = error;
  }

  Unzipper* archive_;
  ExtractionTarget* target_;
  TargetLedger* ledger_;
  bool keepFolders_;
  const std::vector<ReleaseFileLine>* patches_;
  std::vector<const ReleaseFileLine*> patchesByName_;  // the patches, by name
  const std::set<std::string>* inPlace_;  // patched files whose installed file is the result
  std::deque<Waiting> waiting_;           // in the entries' order
  bool asideTried_ = false;
  std::vector<Aside> asides_;
};

}  // namespace

namespace {

// True when the entry's last name part could land as the release record: the record's name in
// any case, perhaps with what Windows drops from a name's end. Only these are planned to be sure.
bool MayBeRecordName(const wchar_t* fileName) {
  const wchar_t* name = LastComponent(fileName);
  const wchar_t* expected = kReleaseFileName;
  for (; *expected != L'\0'; ++expected, ++name) {
    if (std::towlower(static_cast<wint_t>(*name)) != static_cast<wint_t>(*expected)) return false;
  }
  return true;
}

// Finds the entry that lands as the release record and reads it; with one found, `*position`
// and `*index` (1-based) say where. More than one such entry is a record that cannot be read.
ReleaseState ReadPackageRelease(Unzipper* archive, const std::wstring& root, bool* found,
                                EntryPosition* position, std::size_t* index) {
  ReleaseState state;
  *found = false;
  const std::wstring recordPath = JoinPath(root, kReleaseFileName);
  std::size_t current = 0;
  bool more = archive->GoToFirstEntry();
  while (more) {
    ++current;
    EntryRecord record;
    if (archive->ReadRecord(&record) && MayBeRecordName(record.info.fileName)) {
      const EntryPlan plan = PlanEntry(record, true, root);
      if (plan.action == EntryAction::kWriteFile && SamePath(plan.path, recordPath)) {
        if (*found) {
          state.readable = false;
          return state;
        }
        *found = true;
        state.present = true;
        *index = current;
        if (!archive->CurrentPosition(position)) state.readable = false;
      }
    }
    more = archive->GoToNextEntry();
  }
  if (!*found || !state.readable) return state;
  ReleaseRecordParser parser([&state](const ReleaseFileLine& line) {
    state.files.Add(line.name);
    if (line.patched) state.patches.push_back(line);
    return true;
  });
  EntryRecord record;
  state.readable = archive->GoToPosition(*position) && archive->ReadRecord(&record) &&
                   archive->ReadEntryData(record.size, &parser) && parser.Finish();
  if (!state.readable) {
    state.files.clear();
    state.patches.clear();
  }
  if (state.readable) state.header = parser.header();
  return state;
}

}  // namespace

std::uint64_t PatchResultBytes(const ReleaseState& package) {
  std::uint64_t bytes = 0;
  for (const ReleaseFileLine& patch : package.patches) {
    bytes = patch.size > UINT64_MAX - bytes ? UINT64_MAX : bytes + patch.size;
  }
  return bytes;
}

PackageOutcome WalkPackage(const std::wstring& package, ExtractionTarget* target,
                           TargetLedger* ledger, const std::function<void(EntryReport&&)>& onEntry,
                           const NativeHandle* opened, const ReleaseState* installed,
                           ExtractionTarget* releaseTarget) {
  PackageOutcome outcome;
  if (installed != nullptr) outcome.release.installed = *installed;
  Unzipper archive;
  if (!archive.OpenArchive(package.c_str(), opened)) {
    outcome.problem = opened == nullptr && QueryPathKind(package.c_str()) == PathKind::kNothing
                          ? PackageProblem::kMissing
                          : PackageProblem::kUnreadable;
    return outcome;
  }
  outcome.declaredEntries = archive.DeclaredEntries();
  const bool hasEntries = outcome.declaredEntries > 0 && archive.GoToFirstEntry();
  // Decided before the target is touched: a refused package changes nothing.
  bool hasRecord = false;
  EntryPosition recordPosition;
  std::size_t recordIndex = 0;
  if (hasEntries) {
    outcome.release.package =
        ReadPackageRelease(&archive, target->root(), &hasRecord, &recordPosition, &recordIndex);
  }
  if (hasEntries && installed != nullptr) {
    outcome.release.refusal = DecideRelease(outcome.release.package, outcome.release.installed);
  } else if (outcome.release.package.present && !outcome.release.package.readable) {
    // Whatever is installed, a damaged record is never applied.
    outcome.release.refusal = ReleaseRefusal::kUnreadable;
  }
  if (outcome.release.refusal != ReleaseRefusal::kNone) {
    outcome.problem = PackageProblem::kReleaseRefused;
    return outcome;
  }
  // A package that names its release keeps its folders, and may land through a target of its
  // own.
  const bool named = hasRecord && outcome.release.package.readable;
  if (named && releaseTarget != nullptr) target = releaseTarget;
  const bool keepFolders = named && target->LandsReleasesWhole();
  outcome.keptFolders = keepFolders;
  // Every patch's base is weighed before anything changes: one that differs refuses the whole
  // package, naming each such file, and the host sends the files whole instead.
  std::set<std::string> inPlace;
  if (keepFolders && target->ReadsInstalledFiles()) {
    for (const ReleaseFileLine& patch : outcome.release.package.patches) {
      const std::wstring path = InstalledPath(target->root(), patch.name);
      const std::string found = path.empty() ? "" : WideToUtf8(Sha256OfFile(path).c_str());
      if (found == patch.sha256) {
        inPlace.insert(patch.name);
      } else if (found != patch.base_sha256) {
        outcome.release.baseDiffers.push_back(patch.name);
      }
    }
    if (!outcome.release.baseDiffers.empty()) {
      outcome.release.refusal = ReleaseRefusal::kDeltaBaseMismatch;
      outcome.problem = PackageProblem::kReleaseRefused;
      return outcome;
    }
  }
  if (keepFolders) target->AddRoomNeeded(PatchResultBytes(outcome.release.package));
  if (!target->Prepare(&outcome.error)) {
    outcome.problem = PackageProblem::kTargetUnusable;
    return outcome;
  }
  if (!hasEntries || !archive.GoToFirstEntry()) {
    outcome.problem = PackageProblem::kNoEntries;
    return outcome;
  }
  Walk walk(&archive, target, ledger, keepFolders, &outcome.release.package.patches, &inPlace);
  std::size_t index = 0;
  do {
    ++index;
    if (hasRecord && index == recordIndex) continue;
    walk.ApplyCurrentEntry(index, onEntry);
    ++outcome.walkedEntries;
  } while (archive.GoToNextEntry());
  // The record is applied once every other file has its place.
  walk.Settle(onEntry);
  if (hasRecord && archive.GoToPosition(recordPosition)) {
    walk.ApplyCurrentEntry(recordIndex, onEntry);
    ++outcome.walkedEntries;
  }
  walk.Settle(onEntry);
  return outcome;
}

}  // namespace updater
