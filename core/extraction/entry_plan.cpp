#include "core/extraction/entry_plan.h"

#include <cwchar>

#include "core/extraction/entry_name.h"
#include "core/extraction/partial_file.h"
#include "core/os/paths.h"
#include "core/path/path_text.h"

namespace updater {

namespace {

constexpr std::uint32_t kEncryptedFlag = 0x1;
constexpr std::uint32_t kStored = 0;
constexpr std::uint32_t kDeflated = 8;

// The reason a whole stored path cannot land below a folder as it is spelled: a part that is
// empty, "." or "..", a drive or a leading separator, or a part the file system cannot hold.
SkipReason PathPartsReason(const wchar_t* name) {
  if (name[0] == L'\0' || IsSeparator(name[0]) || WithoutDrive(name) != name) {
    return SkipReason::kUnsafeName;
  }
  const std::wstring whole(name);
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < whole.size() && !IsSeparator(whole[end])) ++end;
    const std::wstring part = whole.substr(start, end - start);
    if (part.empty() || part == L"." || part == L"..") return SkipReason::kUnsafeName;
    if (!NameAllowed(part)) return SkipReason::kRefusedName;
    if (end == whole.size()) return SkipReason::kNone;
    start = end + 1;
  }
}

}  // namespace

EntryPlan PlanEntry(const EntryRecord& record, bool readable, const std::wstring& targetFolder,
                    bool keepFolders) {
  EntryPlan plan;
  const UnzipEntryInfo& info = record.info;
  plan.size = record.size;
  if (!readable || targetFolder.empty()) {
    plan.name = record.refusedName;
    if (!plan.name.empty()) plan.reason = SkipReason::kNameTooLong;
    return plan;
  }
  plan.name = info.fileName;
  plan.dosDate = info.dosDate;
  plan.method = info.compressionMethod;
  plan.mode = EntryUnixMode(info.version, info.externalAttributes);
  const auto skip = [&plan](SkipReason reason) {
    plan.path.clear();
    plan.reason = reason;
    return plan;
  };

  if (info.isFolder) {
    const std::wstring joined = JoinPath(targetFolder, info.fileName);
    if (joined.empty()) return skip(SkipReason::kPathTooLong);
    // The resolved path is made, so that no entry can name a folder outside the target.
    plan.path = ResolveInside(joined, targetFolder, true);
    if (plan.path.empty()) return skip(SkipReason::kUnsafeFolder);
    plan.action = EntryAction::kMakeFolder;
    plan.reason = SkipReason::kNone;
    return plan;
  }

  if (keepFolders) {
    const std::size_t length = std::wcslen(info.fileName);
    if (length > 0 && IsSeparator(info.fileName[length - 1])) {
      return skip(SkipReason::kUnmarkedFolder);
    }
    const SkipReason reason = PathPartsReason(info.fileName);
    if (reason != SkipReason::kNone) return skip(reason);
    std::wstring joined = JoinPath(targetFolder, info.fileName);
    if (joined.empty() || JoinPath(targetFolder, PartialFileName(0)).empty()) {
      return skip(SkipReason::kPathTooLong);
    }
    for (wchar_t& c : joined) {
      if (IsSeparator(c)) c = kPathSeparator;
    }
    // A name the platform resolves to anything but itself (a device, trailing dots or spaces
    // that Windows drops) would land where its record does not say.
    plan.path = ResolveInside(joined, targetFolder, false);
    if (plan.path != joined) return skip(SkipReason::kUnsafeName);
    if ((info.flag & kEncryptedFlag) != 0) return skip(SkipReason::kEncrypted);
    if (info.compressionMethod != kStored && info.compressionMethod != kDeflated) {
      return skip(SkipReason::kMethod);
    }
    plan.action = EntryAction::kWriteFile;
    plan.reason = SkipReason::kNone;
    return plan;
  }

  const wchar_t* name = LastComponent(info.fileName);
  // Zip tools that leave out the folder attribute (jar, bsdtar) still end a folder's name with
  // a separator: such an entry names no file.
  if (name[0] == L'\0' && info.fileName[0] != L'\0') return skip(SkipReason::kUnmarkedFolder);
  // Empty, "." and ".." name the target folder or its parent, never a file inside it.
  if (name[0] == L'\0' || std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0) {
    return skip(SkipReason::kUnsafeName);
  }
  const std::wstring joined = JoinPath(targetFolder, name);
  // The data is written beside its target first, under a name of its own that must fit too.
  if (joined.empty() || JoinPath(targetFolder, PartialFileName(0)).empty()) {
    return skip(SkipReason::kPathTooLong);
  }
  // The platform may read a name as something other than a file in the folder: Windows turns
  // "CON" or "nul.txt" into a device and "..." into the parent folder.
  plan.path = ResolveInside(joined, targetFolder, false);
  if (plan.path.empty()) return skip(SkipReason::kUnsafeName);
  // Refused here rather than by the file system, so that the check can name the reason.
  if (!NameAllowed(NameOfPath(plan.path))) return skip(SkipReason::kRefusedName);
  // Data the library cannot decode is refused before its target is touched: minizip would
  // pass an unknown method through as if stored, and encrypted data as it is.
  if ((info.flag & kEncryptedFlag) != 0) return skip(SkipReason::kEncrypted);
  if (info.compressionMethod != kStored && info.compressionMethod != kDeflated) {
    return skip(SkipReason::kMethod);
  }
  plan.action = EntryAction::kWriteFile;
  plan.reason = SkipReason::kNone;
  plan.flattened = name != WithoutDrive(info.fileName);
  return plan;
}

}  // namespace updater
