// Linux side of the held folder: reached one name at a time from the root, through
// descriptors, so that nothing can be swapped in behind a name once it is checked.
#include "core/os/files.h"
#include "core/os/text.h"
#include "core/support/held_folder.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

namespace updater {

namespace {

constexpr int kMostLinks = 40;  // as the kernel allows in one path

// The names of `path`, in order; empty ones and "." left out.
std::deque<std::string> NamesOf(const std::string& path) {
  std::deque<std::string> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(start, end - start);
    if (!name.empty() && name != ".") names.push_back(std::move(name));
    start = end + 1;
  }
  return names;
}

NativeHandle OpenRoot() { return NativeHandle(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); }

std::string Native(const std::wstring& text) { return EncodeUtf8(text.data(), text.size()); }

int Descriptor(const std::vector<NativeHandle>& held) { return static_cast<int>(held[0].get()); }

ReachRefusal RefusalOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return ReachRefusal::kMissing;
    case ELOOP:
      return ReachRefusal::kUnsafePath;
    default:
      return ReachRefusal::kFailed;
  }
}

// Sets errno to `error` and gives back `refusal`.
ReachRefusal Refuse(ReachRefusal refusal, int error) {
  errno = error;
  return refusal;
}

}  // namespace

HeldFolder::HeldFolder(const std::wstring& folder, FolderUse /*use*/) {
  const std::string path = Native(folder);
  if (path.empty() || path[0] != '/') {
    refusal_ = Refuse(ReachRefusal::kFailed, EINVAL);
    return;
  }
  const uid_t me = geteuid();
  NativeHandle current = OpenRoot();
  std::deque<std::string> names = NamesOf(path);
  int links = 0;
  while (current.valid() && !names.empty()) {
    const std::string name = names.front();
    names.pop_front();
    // The name itself, not what it may point at: its owner and target are read from this
    // very descriptor, so that a link swapped in after the look is never followed.
    NativeHandle entry(
        openat(static_cast<int>(current.get()), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    if (!entry.valid() || fstat(static_cast<int>(entry.get()), &info) != 0) {
      refusal_ = RefusalOf(errno);
      return;
    }
    if (S_ISDIR(info.st_mode)) {
      current = std::move(entry);
      continue;
    }
    if (!S_ISLNK(info.st_mode)) {
      refusal_ = Refuse(ReachRefusal::kMissing, ENOTDIR);
      return;
    }
    // Whoever owns a link can point it elsewhere at any moment: only links that root or we
    // ourselves own are followed.
    if ((info.st_uid != 0 && info.st_uid != me) || ++links > kMostLinks) {
      refusal_ = Refuse(ReachRefusal::kUnsafePath, ELOOP);
      return;
    }
    char target[PATH_MAX];
    const ssize_t length =
        readlinkat(static_cast<int>(entry.get()), "", target, sizeof(target) - 1);
    if (length <= 0) {
      refusal_ = Refuse(ReachRefusal::kMissing, ENOENT);
      return;
    }
    const std::string text(target, static_cast<std::size_t>(length));
    if (text[0] == '/') current = OpenRoot();
    std::deque<std::string> rest = NamesOf(text);
    names.insert(names.begin(), rest.begin(), rest.end());
  }
  if (!current.valid()) {
    refusal_ = RefusalOf(errno);
    return;
  }
  held_.push_back(std::move(current));
  valid_ = true;
  refusal_ = ReachRefusal::kNone;
}

NativeHandle HeldFolder::CreateNew(const std::wstring& name) const {
  if (!valid_) return NativeHandle();
  NativeHandle file(openat(Descriptor(held_), Native(name).c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  // The umask may have allowed less, never more; whatever it was, others never write.
  if (file.valid()) (void)fchmod(static_cast<int>(file.get()), 0644);  // created 0644 or less
  return file;
}

NativeHandle HeldFolder::OpenFile(const std::wstring& name, ReachRefusal* refusal) const {
  if (!valid_) {
    *refusal = refusal_;
    return NativeHandle();
  }
  // Non-blocking, so that a pipe or a device planted at the name cannot hold the run; a device
  // is refused before it is opened, where a look at it first can tell.
  const int folder = Descriptor(held_);
  const std::string native = Native(name);
  struct stat info;
  if (fstatat(folder, native.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    *refusal = RefusalOf(errno);
    return NativeHandle();
  }
  if (S_ISLNK(info.st_mode)) {
    *refusal = Refuse(ReachRefusal::kUnsafePath, ELOOP);
    return NativeHandle();
  }
  if (!S_ISREG(info.st_mode)) {
    *refusal = Refuse(ReachRefusal::kNotRegular, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    return NativeHandle();
  }
  NativeHandle file(
      openat(folder, native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) {
    *refusal = RefusalOf(errno);
    return file;
  }
  // What was opened is what counts: the name may have changed hands since the look.
  if (fstat(static_cast<int>(file.get()), &info) != 0) {
    const int code = errno;
    file.reset();
    *refusal = Refuse(ReachRefusal::kFailed, code);
    return file;
  }
  if (!S_ISREG(info.st_mode)) {
    file.reset();
    *refusal = Refuse(ReachRefusal::kNotRegular, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    return file;
  }
  (void)fcntl(static_cast<int>(file.get()), F_SETFL, 0);  // a regular file never blocks
  *refusal = ReachRefusal::kNone;
  return file;
}

bool HeldFolder::Remove(const std::wstring& name) const {
  return valid_ && unlinkat(Descriptor(held_), Native(name).c_str(), 0) == 0;
}

bool HeldFolder::RemoveOpened(const std::wstring& name, const NativeHandle& file) const {
  if (!valid_) return false;
  const int folder = Descriptor(held_);
  const std::string native = Native(name);
  struct stat opened;
  struct stat named;
  if (fstat(static_cast<int>(file.get()), &opened) != 0) return false;
  if (fstatat(folder, native.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    errno = ESTALE;  // another file has taken the name: it is not ours to remove
    return false;
  }
  // Through the folder's own descriptor: a link swapped in for the folder meanwhile leads
  // nowhere else.
  return unlinkat(folder, native.c_str(), 0) == 0;
}

bool HeldFolder::Replace(const std::wstring& from, const std::wstring& to) const {
  return valid_ && renameat(Descriptor(held_), Native(from).c_str(), Descriptor(held_),
                            Native(to).c_str()) == 0;
}

}  // namespace updater
