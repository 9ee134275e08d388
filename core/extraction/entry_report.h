// What applying one entry did to its target, in the words both the package check and the
// updater's own report use.
#ifndef CORE_EXTRACTION_ENTRY_REPORT_H_
#define CORE_EXTRACTION_ENTRY_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/extraction/entry_plan.h"
#include "core/extraction/file_mode.h"
#include "core/os/system_error.h"

namespace updater {

// Stands for "no entry": the thing was in the folder before.
constexpr std::size_t kInstalled = static_cast<std::size_t>(-1);

enum class EntryOutcome {
  kFileWritten,        // the whole file is written (and stamped when its date is valid)
  kFileDamaged,        // the data breaks off or fails its check: the target is left as it was
  kDataRefused,        // the zip library does not open the data: nothing is written
  kFolderInTheWay,     // a file entry whose target is a folder
  kFolderMade,         // the folder exists afterwards (made now or before)
  kFileInTheWay,       // a folder entry that meets a file on its way
  kFolderNameRefused,  // a folder entry holding a name the file system cannot hold
  kSkipped,            // the plan refuses the entry: see `reason`
  kFailed,             // the system refused an operation: see `failedStep` and `error`
};

// The operation the system refused, for kFailed.
enum class FailedStep {
  kNone,
  kCreate,      // the temporary file for the data could not be made
  kWrite,       // writing the data failed (a full disk, say)
  kReplace,     // the whole file could not take the target's place (held open, read-only)
  kMakeFolder,  // a folder could not be made
};

struct EntryReport {
  std::size_t index = 0;  // 1 for the first entry in the central directory
  std::wstring name;      // stored name, decoded, with the platform's separators
  EntryOutcome outcome = EntryOutcome::kSkipped;
  SkipReason reason = SkipReason::kNone;
  std::uint32_t method = 0;  // the stored compression method
  std::wstring path;         // full path written or made; for kFolderInTheWay the folder's
  std::uint64_t size = 0;    // declared uncompressed size
  // Bytes the file holds after this entry; for kFileDamaged, the bytes that arrived.
  std::uint64_t bytes = 0;
  bool stamped = false;   // the file got the entry's date as its time
  UnixMode mode;          // the written file's mode, where the platform keeps one (Linux)
  UnixMode replacedMode;  // the mode the file it replaced had, where known
  DosDateTime dosDate = 0;
  bool flattened = false;  // a file entry whose name sat in a folder
  bool patched = false;    // the entry is a patch, its result made from the installed file
  // A patch whose result the installed file is already: that file is left as it is.
  bool inPlace = false;
  // A file of this name existed already: the one replaced, or for a file entry that is not
  // written (damaged, data refused, failed) the one that stays as it was.
  bool replaces = false;
  std::size_t replaced = kInstalled;       // the entry that wrote it, or kInstalled
  bool replacesRunningProgram = false;     // the file is the running updater's own
  std::vector<std::wstring> foldersAdded;  // folders this entry makes that did not exist
  std::wstring blockedAt;                  // for kFileInTheWay and kFolderNameRefused
  std::size_t blocker = kInstalled;        // the entry that made what is in the way, or kInstalled
  FailedStep failedStep = FailedStep::kNone;
  SystemError error;  // the system's account, for kFailed
};

}  // namespace updater

#endif  // CORE_EXTRACTION_ENTRY_REPORT_H_
