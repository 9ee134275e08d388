// What extraction does with one archive entry, decided from its record before anything is
// written, against any target: the real folder and the simulated one alike.
#ifndef CORE_EXTRACTION_ENTRY_PLAN_H_
#define CORE_EXTRACTION_ENTRY_PLAN_H_

#include <cstdint>
#include <string>

#include "core/archive/unzipper.h"
#include "core/extraction/file_mode.h"
#include "core/support/file_time.h"

namespace updater {

enum class EntryAction { kWriteFile, kMakeFolder, kSkip };

// Why an entry is skipped before its data is looked at.
enum class SkipReason {
  kNone,
  kUnreadableRecord,  // the central directory record cannot be read
  kNameTooLong,       // the stored name is longer than kMaxEntryNameBytes
  kPathTooLong,       // the target path would not fit kPathCapacity
  kUnsafeFolder,      // a folder entry that would lie outside the target folder
  kUnsafeName,        // a file name that names no file inside the target: empty, ".", "..",
                      // a device ("CON", "nul.txt") or one that the platform resolves elsewhere
  kMethod,            // compressed with a method other than stored (0) or deflated (8)
  kEncrypted,         // general purpose flag bit 0
  kRefusedName,       // a file name the platform's file system cannot hold (see NameAllowed)
  kUnmarkedFolder,    // a name ending in a separator, without the folder attribute (jar, bsdtar)
};

struct EntryPlan {
  EntryAction action = EntryAction::kSkip;
  SkipReason reason = SkipReason::kUnreadableRecord;
  // Full path of the file written or the folder made, as the platform resolves it.
  std::wstring path;
  // The entry's name as stored and decoded, with the platform's separators.
  std::wstring name;
  // A file entry whose name holds folders, which extraction drops.
  bool flattened = false;
  // The entry's uncompressed size, all 64 bits of it, and the time its file is stamped with.
  std::uint64_t size = 0;
  DosDateTime dosDate = 0;
  // The entry's compression method, as stored.
  std::uint32_t method = 0;
  // The Unix mode the entry carries, if any.
  UnixMode mode;
};

// Decides what extracting the entry of `record` (as read: `readable` false when it could not
// be) into `targetFolder`, a full path, does. Touches nothing. A file lands directly in the
// folder unless `keepFolders` is set (a package with a release record): it then lands at its
// whole path, which must name a file below the folder exactly as stored, part by part.
EntryPlan PlanEntry(const EntryRecord& record, bool readable, const std::wstring& targetFolder,
                    bool keepFolders = false);

}  // namespace updater

#endif  // CORE_EXTRACTION_ENTRY_PLAN_H_
