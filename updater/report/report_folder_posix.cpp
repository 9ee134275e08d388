// Linux side of the report's folder: reached one name at a time from the root, through
// descriptors, so that nothing can be swapped in behind a name once it is checked.
#include "updater/report/report_folder.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>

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

}  // namespace

ReportFolder::ReportFolder(const std::wstring& folder) {
  const std::string path = Native(folder);
  if (path.empty() || path[0] != '/') return;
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
    if (!entry.valid() || fstat(static_cast<int>(entry.get()), &info) != 0) return;
    if (S_ISDIR(info.st_mode)) {
      current = std::move(entry);
      continue;
    }
    // Whoever owns a link can point it elsewhere at any moment: only links that root or we
    // ourselves own are followed.
    if (!S_ISLNK(info.st_mode) || (info.st_uid != 0 && info.st_uid != me) || ++links > kMostLinks) {
      return;
    }
    char target[PATH_MAX];
    const ssize_t length =
        readlinkat(static_cast<int>(entry.get()), "", target, sizeof(target) - 1);
    if (length <= 0) return;
    const std::string text(target, static_cast<std::size_t>(length));
    if (text[0] == '/') current = OpenRoot();
    std::deque<std::string> rest = NamesOf(text);
    names.insert(names.begin(), rest.begin(), rest.end());
  }
  if (!current.valid()) return;
  held_.push_back(std::move(current));
  valid_ = true;
}

NativeHandle ReportFolder::CreateNew(const std::wstring& name) const {
  if (!valid_) return NativeHandle();
  return NativeHandle(openat(Descriptor(held_), Native(name).c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
}

bool ReportFolder::Remove(const std::wstring& name) const {
  return valid_ && unlinkat(Descriptor(held_), Native(name).c_str(), 0) == 0;
}

bool ReportFolder::Replace(const std::wstring& from, const std::wstring& to) const {
  return valid_ && renameat(Descriptor(held_), Native(from).c_str(), Descriptor(held_),
                            Native(to).c_str()) == 0;
}
