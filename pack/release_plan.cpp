/*
 * Compares a release folder with an installed one and notes, file by file, what a package must
 * carry and what the updater could not reproduce. PlanRelease lists the folders, asks PlanEntry
 * where a name would land, and looks a file's landing path up twice: among the names already
 * landed, to find two that are one, and among the installed items, to find what it replaces. Size,
 * then bytes through SameBytes, then mode decide whether a matched file has changed. Refusals
 * gather in the plan without stopping the work, while a folder or file that cannot be read ends it
 * with a PlanFailure.
 */
#include "pack/release_plan.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <utility>

#include "core/archive/unzipper.h"
#include "core/extraction/entry_plan.h"
#include "core/extraction/partial_file.h"
#include "core/extraction/target_ledger.h"
#include "core/os/console.h"
#include "core/os/files.h"
#include "core/os/paths.h"
#include "core/os/system_error.h"
#include "core/path/path_text.h"
#include "core/support/folder_listing.h"
#include "core/support/utf8.h"
#include "pack/entry_time.h"

namespace updater {

namespace {

constexpr std::size_t kCompareSize = 1 << 20;

// The release below its folder: the files at the top, every folder, and the files the updater
// cannot place (those in folders).
struct Listing {
  std::vector<FolderItem> files;
  std::vector<std::wstring> folders;
  std::vector<FolderItem> nested;  // named by their paths below the release, '/' between parts
};

bool ListTree(const std::wstring& root, const std::wstring& below, Listing* listing,
              PlanFailure* failure) {
  const std::wstring folder = below.empty() ? root : JoinPath(root, below);
  std::vector<FolderItem> items;
  if (folder.empty() || !ListFolder(folder, &items, &failure->error)) {
    failure->path = folder.empty() ? root : folder;
    return false;
  }
  for (FolderItem& item : items) {
    const std::wstring name = below.empty() ? item.name : below + L"/" + item.name;
    if (item.folder) {
      listing->folders.push_back(name);
      if (!ListTree(root, name, listing, failure)) return false;
    } else if (below.empty()) {
      listing->files.push_back(std::move(item));
    } else {
      item.name = name;
      listing->nested.push_back(std::move(item));
    }
  }
  return true;
}

// The updater's plan for an entry named `name` in `target`, as extraction would make it.
EntryPlan PlanFor(const std::wstring& name, bool folder, const std::wstring& target,
                  bool keepFolders) {
  // Builds just enough of an archive entry for PlanEntry to decide on, so that the landing path
  // comes from the updater's own rules and not from a second copy of them here.
  EntryRecord record;
  std::memset(&record.info, 0, sizeof(record.info));
  const std::wstring stored = folder ? name + L"/" : name;
  // The caller has already refused names too long in UTF-8, which never takes fewer bytes than the
  // name has wide characters, so the cut merely bounds the copy.
  const std::size_t length = std::min<std::size_t>(stored.size(), kMaxEntryNameBytes + 1);
  for (std::size_t i = 0; i < length; ++i) {
    record.info.fileName[i] = IsSeparator(stored[i]) ? kPathSeparator : stored[i];
  }
  record.info.isFolder = folder;
  record.info.compressionMethod = 8;
  record.info.dosDate = 0x00210000;  // 1980-01-01: the date plays no part in the plan
  return PlanEntry(record, true, target, keepFolders);
}

// The refusal of a name the updater would not land as it is, if any.
bool RefusalOfName(const std::wstring& name, bool folder, const std::wstring& target,
                   bool keepFolders, std::wstring* landing, RefusedItem* refused) {
  // The checks run in order and the first that fails gives the reason. The name's encoding and
  // length come before PlanFor, which relies on them. `landing` is set only once the updater would
  // place the name somewhere.
  refused->name = name;
  const std::string utf8 = WideToUtf8(name.c_str());
  if (Utf8ToWide(utf8.c_str()) != name) {
    refused->reason = Refusal::kNotUtf8;
    return true;
  }
  // Counted in UTF-8 bytes, with one more for the slash a folder's entry ends in: a folder name of
  // exactly kMaxEntryNameBytes is refused, a file name of that length passes.
  if (utf8.size() + (folder ? 1 : 0) > kMaxEntryNameBytes) {
    refused->reason = Refusal::kNameTooLong;
    return true;
  }
  if (!folder && IsPartialFileName(NameOfPath(name))) {
    refused->reason = Refusal::kTemporaryName;
    return true;
  }
  const EntryPlan plan = PlanFor(name, folder, target, keepFolders);
  switch (plan.reason) {
    case SkipReason::kNone:
      break;
    case SkipReason::kPathTooLong:
      refused->reason = Refusal::kPathTooLong;
      return true;
    case SkipReason::kRefusedName:
      refused->reason = Refusal::kRefusedName;
      return true;
    default:
      refused->reason = Refusal::kUnsafeName;
      return true;
  }
  // Each part of a folder's name is made as the system resolves it, and must be allowed.
  std::wstring expected = JoinPath(target, name);
  // The comparison with the planned path below is exact, so the '/' between parts must first
  // become the platform's separator, or a name in a folder could look renamed when it is not.
  for (wchar_t& c : expected) {
    if (IsSeparator(c)) c = kPathSeparator;
  }
  if (folder) {
    std::size_t start = 0;
    // For "a/b" the parts are 0 to 1 and 2 to 3; start then becomes 4, past the size of 3, and the
    // loop ends.
    while (start <= name.size()) {
      std::size_t end = name.find(L'/', start);
      if (end == std::wstring::npos) end = name.size();
      if (!NameAllowed(name.substr(start, end - start))) {
        refused->reason = Refusal::kRefusedName;
        return true;
      }
      start = end + 1;
    }
  }
  *landing = plan.path;
  if (plan.path != expected) {
    refused->reason = Refusal::kRenamed;
    refused->other = RelativePath(target, plan.path);
    return true;
  }
  return false;
}

void Refuse(Refusal reason, const std::wstring& name, const std::wstring& other,
            ReleasePlan* plan) {
  RefusedItem refused;
  refused.reason = reason;
  refused.name = name;
  refused.other = other;
  plan->refusals.push_back(std::move(refused));
}

}  // namespace

// The return value tells only whether both files could be read; the answer is in `same`. A
// difference therefore returns true with `same` still false.
bool SameBytes(const std::wstring& a, const std::wstring& b, bool* same, PlanFailure* failure) {
  *same = false;
  NativeHandle first = OpenFileForReading(a.c_str());
  if (!first.valid()) {
    failure->error = LastSystemError();
    failure->path = a;
    return false;
  }
  NativeHandle second = OpenFileForReading(b.c_str());
  if (!second.valid()) {
    failure->error = LastSystemError();
    failure->path = b;
    return false;
  }
  std::vector<char> one(kCompareSize);
  std::vector<char> two(kCompareSize);
  for (;;) {
    std::size_t got = 0;
    if (!ReadFromFile(first, one.data(), one.size(), &got)) {
      failure->error = LastSystemError();
      failure->path = a;
      return false;
    }
    // Short reads end only at a file's end, so equal files give equal counts.
    std::size_t other = 0;
    while (other < got) {
      std::size_t more = 0;
      if (!ReadFromFile(second, two.data() + other, got - other, &more)) {
        failure->error = LastSystemError();
        failure->path = b;
        return false;
      }
      if (more == 0) break;
      other += more;
    }
    // A shorter count from the second file means it ended first, which settles the matter without
    // comparing the bytes.
    if (other != got || std::memcmp(one.data(), two.data(), got) != 0) return true;
    if (got == 0) break;
  }
  // The loop reads no more of the second file than the first one gave, so a longer second file is
  // still unnoticed here. With 3 bytes against 5 that begin alike, the loop ends at the first
  // file's end and this probe gets the fourth byte.
  std::size_t rest = 0;
  char probe = 0;
  if (!ReadFromFile(second, &probe, 1, &rest)) {
    failure->error = LastSystemError();
    failure->path = b;
    return false;
  }
  *same = rest == 0;
  return true;
}

// True means that everything could be read, not that the release can be packed: the caller must
// look at `refusals` too. The lists in `plan` are added to and not cleared, so it should come in
// empty.
bool PlanRelease(const std::wstring& release, const std::wstring& installed, std::int64_t offset,
                 ReleasePlan* plan, PlanFailure* failure, bool keepFolders) {
  plan->release = release;
  plan->installed = installed;
  plan->target = installed.empty() ? release : installed;
  Listing listing;
  if (!ListTree(release, L"", &listing, failure)) return false;
  if (keepFolders) {
    // From here on files in folders are treated just like those at the top, and no kInSubfolder
    // refusal arises.
    for (FolderItem& item : listing.nested) listing.files.push_back(std::move(item));
    listing.nested.clear();
  }
  for (const FolderItem& item : listing.nested) {
    Refuse(Refusal::kInSubfolder, item.name, L"", plan);
  }

  // Each landing path as this platform compares names: two that meet are one file.
  TargetLedger landed;
  std::vector<std::wstring> landedNames;
  // Claims a landing path for `name`, or refuses the name that comes second. Folders and files
  // share the one ledger, so a file that meets a folder is caught as well. The entry number is the
  // name's place in landedNames, which is why the name is pushed only after the path is recorded.
  const auto land = [&](const std::wstring& name, const std::wstring& path, bool folder) {
    const LedgerNode* met = landed.Find(path);
    if (met != nullptr) {
      Refuse(Refusal::kSameName, landedNames[met->entry], name, plan);
      return false;
    }
    if (folder) {
      landed.RecordFolder(path, landedNames.size());
    } else {
      landed.RecordFile(path, landedNames.size(), 0, false, 0);
    }
    landedNames.push_back(name);
    return true;
  };

  // Sorting puts a folder before those inside it and makes the outcome independent of listing
  // order: of two names that meet, the same one lands each time.
  std::sort(listing.folders.begin(), listing.folders.end());
  for (const std::wstring& folder : listing.folders) {
    std::wstring landing;
    RefusedItem refused;
    if (RefusalOfName(folder, true, plan->target, keepFolders, &landing, &refused)) {
      plan->refusals.push_back(std::move(refused));
      continue;
    }
    if (!land(folder, landing, true)) continue;
    plan->folders.push_back(folder);
    // The landing path lies in the installed release here, so this asks what is there now. The
    // folder stays in the plan's list beside its refusal.
    if (!installed.empty() && QueryPathKind(landing.c_str()) == PathKind::kOther) {
      Refuse(Refusal::kFileInstalled, folder, L"", plan);
    }
  }

  std::sort(listing.files.begin(), listing.files.end(),
            [](const FolderItem& a, const FolderItem& b) { return a.name < b.name; });
  // The installed files by their landing paths, to meet the new ones as the updater would.
  std::vector<FolderItem> installedItems;
  TargetLedger installedIndex;
  if (!installed.empty() && keepFolders) {
    // The installed release's files at every depth, and its folders, named by their paths.
    Listing before;
    if (!ListTree(installed, L"", &before, failure)) return false;
    installedItems = std::move(before.files);
    for (FolderItem& item : before.nested) installedItems.push_back(std::move(item));
    for (const std::wstring& name : before.folders) {
      FolderItem item;
      item.name = name;
      item.folder = true;
      installedItems.push_back(std::move(item));
    }
  } else if (!installed.empty()) {
    if (!ListFolder(installed, &installedItems, &failure->error)) {
      failure->path = installed;
      return false;
    }
  }
  if (!installed.empty()) {
    // Must come before the index is built, as the ledger holds positions in this vector and a
    // later sort would make them point at other items.
    std::sort(installedItems.begin(), installedItems.end(),
              [](const FolderItem& a, const FolderItem& b) { return a.name < b.name; });
    for (std::size_t i = 0; i < installedItems.size(); ++i) {
      std::wstring path = JoinPath(installed, installedItems[i].name);
      // Landing paths are looked up here by their full path in the same folder, so both sides need
      // the same separators.
      for (wchar_t& c : path) {
        if (IsSeparator(c)) c = kPathSeparator;
      }
      if (installedItems[i].folder) {
        installedIndex.RecordFolder(path, i);
      } else {
        installedIndex.RecordFile(path, i, 0, false, 0);
      }
    }
  }
  std::vector<bool> matched(installedItems.size(), false);
  for (const FolderItem& item : listing.files) {
    std::wstring landing;
    RefusedItem refused;
    if (RefusalOfName(item.name, false, plan->target, keepFolders, &landing, &refused)) {
      plan->refusals.push_back(std::move(refused));
      continue;
    }
    if (!land(item.name, landing, false)) continue;
    ReleaseFile file;
    file.name = item.name;
    file.size = item.size;
    file.time = item.time;
    file.mode.present = item.hasMode;
    file.mode.bits = item.mode;
    if (!EntryTimeOf(item.time, offset, &file.dosDate)) {
      Refuse(Refusal::kTimeOutOfRange, item.name, L"", plan);
      continue;
    }
    // With no installed item at the landing path, or no installed release at all, the file keeps
    // its initial kAdded.
    const LedgerNode* before = installedIndex.Find(landing);
    if (before != nullptr) {
      const FolderItem& old = installedItems[before->entry];
      matched[before->entry] = true;
      if (old.folder) {
        Refuse(Refusal::kFolderInstalled, item.name, L"", plan);
        continue;
      }
      file.installedName = old.name;
      bool same = false;
      // Files of different size are known to differ and are not read. A read that fails here ends
      // the planning, as guessing either way could leave out a needed file.
      if (old.size == item.size &&
          !SameBytes(JoinPath(release, item.name), before->path, &same, failure)) {
        return false;
      }
      // A file that becomes executable, or stops being, needs its entry to say so.
      const bool sameMode = !item.hasMode || !old.hasMode ||
                            ModeFromEntry(old.mode, item.mode) == ModeFromEntry(old.mode, old.mode);
      // Equal bytes with a mode change that matters still count as changed, so that the file is
      // packed. A different time alone does not: such a file is kSame.
      file.change = same && sameMode ? FileChange::kSame : FileChange::kChanged;
    }
    plan->files.push_back(std::move(file));
  }
  // What no new file met is gone from the release. Installed folders are passed over, so one that
  // the release lacks leaves no trace in the plan.
  for (std::size_t i = 0; i < installedItems.size(); ++i) {
    if (matched[i] || installedItems[i].folder) continue;
    ReleaseFile removed;
    removed.name = installedItems[i].name;
    removed.installedName = installedItems[i].name;
    removed.change = FileChange::kRemoved;
    removed.size = installedItems[i].size;
    removed.time = installedItems[i].time;
    plan->files.push_back(std::move(removed));
  }
  // The removed files were added at the end; this merges them into name order with the rest.
  std::sort(plan->files.begin(), plan->files.end(),
            [](const ReleaseFile& a, const ReleaseFile& b) { return a.name < b.name; });
  // Refusals came from separate passes over nested files, folders and files. Sorting brings those
  // of one name together, in the order of the enum.
  std::sort(plan->refusals.begin(), plan->refusals.end(),
            [](const RefusedItem& a, const RefusedItem& b) {
              return a.name != b.name ? a.name < b.name : a.reason < b.reason;
            });
  return true;
}

}  // namespace updater
