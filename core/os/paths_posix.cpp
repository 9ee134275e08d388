#include "core/os/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/os/native_path_posix.h"
#include "os/native_handle.h"
#include "os/process_start.h"

namespace updater {

namespace {

// The mode of the folders the updater creates, set whatever the umask: readable by all, writable
// by the owner.
constexpr mode_t kNewFolderMode = 0755;

}  // namespace

const wchar_t kPathSeparator = L'/';

const std::size_t kPathCapacity = PATH_MAX;

PathKind QueryPathKind(const wchar_t* path) {
  struct stat info;
  if (stat(NativePath(path).c_str(), &info) != 0) return PathKind::kNothing;
  return S_ISDIR(info.st_mode) ? PathKind::kFolder : PathKind::kOther;
}

bool CreateSingleFolder(const wchar_t* path) {
  const NativePath native(path);
  if (mkdir(native.c_str(), kNewFolderMode) != 0) return false;
  // Exactly these bits, whatever the umask took away: the folder is the same in every run.
  const NativeHandle folder(open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return folder.valid() && fchmod(static_cast<int>(folder.get()), kNewFolderMode) == 0;
}

bool CreateFixedModeFolder(const wchar_t* path) {
  const NativePath native(path);
  if (mkdir(native.c_str(), 0755) != 0) return false;
  // The umask may have taken bits away; the folder's mode is the release's, not the caller's.
  return chmod(native.c_str(), 0755) == 0;
}

bool RemoveEmptyFolder(const wchar_t* path) { return rmdir(NativePath(path).c_str()) == 0; }

std::wstring FullPath(const wchar_t* path) {
  if (path == nullptr || path[0] == L'\0') return std::wstring();
  std::wstring joined;
  if (path[0] != L'/') {
    std::vector<char> cwd(PATH_MAX + 1);
    if (getcwd(cwd.data(), cwd.size()) == nullptr) return std::wstring();
    joined = DecodeSystemText(cwd.data(), std::strlen(cwd.data()));
    joined.push_back(L'/');
  }
  joined.append(path);

  // Resolved by text alone, as GetFullPathNameW does: ".." never climbs above the root.
  std::wstring full;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t end = joined.find(L'/', start);
    if (end == std::wstring::npos) end = joined.size();
    const std::wstring component = joined.substr(start, end - start);
    if (component == L"..") {
      const std::size_t cut = full.rfind(L'/');
      full.erase(cut == std::wstring::npos ? 0 : cut);
    } else if (!component.empty() && component != L".") {
      full.push_back(L'/');
      full.append(component);
    }
    start = end + 1;
  }
  if (full.empty()) full = L"/";
  if (full.size() >= kPathCapacity) return std::wstring();
  return full;
}

bool SamePath(const std::wstring& a, const std::wstring& b) { return a == b; }

wchar_t SamePathUnit(wchar_t c) { return c; }

bool NameAllowed(const std::wstring& name) {
  constexpr std::size_t kLongestName = 255;  // NAME_MAX of the common file systems
  return EncodeUtf8(name.data(), name.size()).size() <= kLongestName;
}

}  // namespace updater
