#include "core/support/folders.h"

#include <cwchar>

#include "core/os/paths.h"
#include "core/os/process.h"

namespace updater {

std::wstring DirectoryOfPath(const std::wstring& path) {
  const std::size_t separator = path.rfind(kPathSeparator);
  if (separator == std::wstring::npos) return std::wstring();
  return path.substr(0, separator);
}

std::wstring ModuleDirectory() { return DirectoryOfPath(ExecutablePath()); }

bool MakeFolder(const wchar_t* path) {
  if (path == nullptr || path[0] == L'\0') return false;
  switch (QueryPathKind(path)) {
    case PathKind::kFolder:
      return true;
    case PathKind::kOther:
      return false;
    case PathKind::kNothing:
      break;
  }
  std::wstring self(path);
  if (self.back() == kPathSeparator) self.pop_back();
  const std::wstring parent = DirectoryOfPath(self);
  // A name with no parent in front of it ("data", "/data") is made in place.
  if (!parent.empty() && !MakeFolder(parent.c_str())) return false;
  // The rule that refuses a file's name refuses a folder's, whatever the file system would take
  // (Wine makes "a:b"; NTFS reads it as a stream), and the package check predicts from it.
  if (!NameAllowed(self.substr(self.rfind(kPathSeparator) + 1))) return false;
  return CreateSingleFolder(path);
}

bool MakeParentFolder(const wchar_t* path) {
  if (path == nullptr) return false;
  const wchar_t* separator = std::wcsrchr(path, kPathSeparator);
  // "file" names no folder at all; "/file" lives in the root, which always exists.
  if (separator == nullptr) return false;
  if (separator == path) return true;
  return MakeFolder(std::wstring(path, separator).c_str());
}

}  // namespace updater
