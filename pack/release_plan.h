// What a release folder holds, what of it a package must carry to turn an installed release into
// it, and every reason no package of the updater can produce it.
#ifndef PACK_RELEASE_PLAN_H_
#define PACK_RELEASE_PLAN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/extraction/file_mode.h"
#include "core/os/system_error.h"
#include "core/support/file_time.h"

namespace updater {

// Why the updater cannot leave a release as it is.
enum class Refusal {
  kInSubfolder,      // a file below the top folder in a package without a release record: the
                     // updater then writes every file at the top
  kSameName,         // two names that are one on this platform (case, trailing dots and spaces)
  kRenamed,          // a name the updater lands under another (`other`): a drive prefix, a
                     // separator in the name, trailing dots or spaces on Windows
  kUnsafeName,       // a name that names no file in the folder (a Windows device name, say)
  kRefusedName,      // a name the file system cannot hold (see NameAllowed)
  kNameTooLong,      // a stored name longer than the updater reads
  kPathTooLong,      // the path, or its temporary file's, would not fit the platform's limit
  kNotUtf8,          // a name that does not survive UTF-8, which entry names are read as
  kTemporaryName,    // named like the updater's temporary files, which it removes
  kTimeOutOfRange,   // a time an entry cannot carry (before 1980, after 2107)
  kFolderInstalled,  // the installed release has a folder of this file's name
  kFileInstalled,    // the installed release has a file of this folder's name
  kNothingToPack,    // the new release holds nothing the installed one lacks
};

struct RefusedItem {
  Refusal reason = Refusal::kInSubfolder;
  std::wstring name;   // below the release folder, '/' between parts
  std::wstring other;  // the other name of kSameName, the landing name of kRenamed
};

enum class FileChange { kAdded, kChanged, kSame, kRemoved };

struct ReleaseFile {
  std::wstring name;
  FileChange change = FileChange::kAdded;
  std::uint64_t size = 0;      // the new release's bytes; the installed file's for kRemoved
  std::int64_t time = 0;       // seconds since 1970 UTC
  DosDateTime dosDate = 0;     // the entry's date
  std::wstring installedName;  // the installed file it replaces or matches, as spelled there
  UnixMode mode;               // the new release file's, where the platform keeps one (Linux)
  // Shipped as a patch (--delta) against an installed file of this size and SHA-256.
  bool patched = false;
  std::uint64_t baseSize = 0;
  std::string baseSha256;        // lower-case hexadecimal
  std::uint64_t patchBytes = 0;  // the patch stream's length
};

struct ReleasePlan {
  std::wstring release;            // full path of the new release
  std::wstring installed;          // full path of the installed release; empty for none
  std::wstring target;             // the folder the walk is simulated in: installed, else release
  std::vector<ReleaseFile> files;  // every file of both, sorted by name
  std::vector<std::wstring> folders;  // every folder of the release, '/' between parts, sorted
  std::vector<RefusedItem> refusals;
  // The release record the package carries as its last entry (updater.release): empty when the
  // package carries none. `sinceVersion` is the release it must be applied over, if any.
  std::string releaseVersion;
  std::string sinceVersion;
  std::string product;  // the product the record names (--product); empty for none
  std::string record;
  // The package carries a record: the updater deletes the installed files that the new release
  // lacks wherever the installed record lists them.
  bool deletesRemoved = false;

  bool packs(const ReleaseFile& file) const {
    return file.change == FileChange::kAdded || file.change == FileChange::kChanged;
  }
};

// What stopped the plan: the system's account and the path it concerns.
struct PlanFailure {
  SystemError error;
  std::wstring path;
};

// Lists `release` (and `installed`, when not empty; both full paths) and plans the package, with
// entry dates read at `offset` seconds east of UTC. False when a folder or file cannot be read.
// With `keepFolders` (a package that carries its release record) files in folders are packed at
// their paths, as the updater then lands them; without, such a file is refused.
bool PlanRelease(const std::wstring& release, const std::wstring& installed, std::int64_t offset,
                 ReleasePlan* plan, PlanFailure* failure, bool keepFolders = false);

// True when the files at `a` and `b` hold the same bytes; false with `failure` set when one
// cannot be read (`*same` is then false).
bool SameBytes(const std::wstring& a, const std::wstring& b, bool* same, PlanFailure* failure);

}  // namespace updater

#endif  // PACK_RELEASE_PLAN_H_
