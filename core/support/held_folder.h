// A folder reached and used so that no link that someone else planted leads a read, a write or
// a removal elsewhere: the updater may act with more rights than the user who can change the
// folders on the way (the report's folder, the download's). One implementation per platform:
// held_folder_posix.cpp and held_folder_win32.cpp mirror the class.
#ifndef CORE_SUPPORT_HELD_FOLDER_H_
#define CORE_SUPPORT_HELD_FOLDER_H_

#include <string>
#include <vector>

#include "core/os/files.h"
#include "core/os/system_error.h"

namespace updater {

// Why a folder or a file in it could not be reached.
enum class ReachRefusal {
  kNone,
  kMissing,     // nothing has that name, or a folder on the way is missing
  kUnsafePath,  // a link (Linux) or reparse point (Windows) that may be moved meanwhile
  kNotRegular,  // a pipe, a device, a socket or a folder where a file was asked for
  kFailed,      // the system refused otherwise: see LastSystemError()
};

// What the folder is held for: on Windows, a folder that files are renamed into is held so that
// others may still write it.
enum class FolderUse { kReadAndRemove, kRenameInto };

class HeldFolder {
 public:
  HeldFolder() = default;
  // Opens the folder at the full path `folder` (a trailing separator allowed). Invalid when it
  // is missing, is no folder, or is reached through a link that may be moved meanwhile: on
  // Linux a symbolic link owned by anyone but root or the running user, anywhere on the way
  // (links of those two are followed, their targets checked the same way); on Windows any
  // reparse point (symbolic link, junction) on the way below the drive or share.
  HeldFolder(const std::wstring& folder, FolderUse use);

  bool valid() const { return valid_; }
  // Why the folder is not valid.
  ReachRefusal refusal() const { return refusal_; }

  // A new file `name` in the folder, open for writing, readable by all and writable by its
  // owner alone whatever the umask; invalid when anything, a link included, has that name
  // already. Never follows a link.
  NativeHandle CreateNew(const std::wstring& name) const;

  // Opens the regular file `name` in the folder for reading (on Windows also for deletion,
  // shared for reading only): never through a link at the name, never blocking on a pipe or a
  // device. Invalid on failure, with the reason in `*refusal`.
  NativeHandle OpenFile(const std::wstring& name, ReachRefusal* refusal) const;

  // Removes the name `name` from the folder: a link goes, what it points at stays.
  bool Remove(const std::wstring& name) const;

  // Removes `name` from the folder only while it still names the file `file` (from OpenFile)
  // holds open; never another file that has taken the name since. On Windows the file held is
  // removed, whatever its name, once its last handle closes.
  bool RemoveOpened(const std::wstring& name, const NativeHandle& file) const;

  // Renames `from` over `to` within the folder: what has the name `to`, a link included, is
  // replaced as a name, never followed.
  bool Replace(const std::wstring& from, const std::wstring& to) const;

 private:
  bool valid_ = false;
  ReachRefusal refusal_ = ReachRefusal::kFailed;
  std::wstring path_;  // Windows: the folder's full path, ending with a separator
  // Linux: the folder's descriptor, through which every name is reached. Windows: every folder
  // from the root down, held open so that none of them can be renamed, removed or changed
  // meanwhile.
  std::vector<NativeHandle> held_;
};

// A file in a folder reached as HeldFolder reaches it, opened as HeldFolder::OpenFile opens it.
struct HeldFile {
  HeldFolder folder;
  std::wstring name;
  NativeHandle file;
  ReachRefusal refusal = ReachRefusal::kFailed;
  SystemError error;  // the system's account, for kFailed
};

// Opens the file at `path` (made full against the working folder) as HeldFile describes.
HeldFile OpenHeldFile(const std::wstring& path);

}  // namespace updater

#endif  // CORE_SUPPORT_HELD_FOLDER_H_
