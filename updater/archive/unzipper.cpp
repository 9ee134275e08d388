#include "updater/archive/unzipper.h"

#include <cstring>
#include <cwchar>
#include <utility>

#include "updater/archive/archive_file.h"
#include "updater/platform.h"
#include "updater/support/folders.h"
#include "updater/support/utf8.h"

namespace {

constexpr unsigned kReadBufferSize = 2048;
constexpr std::uint32_t kFolderAttribute = 0x10;

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Copies decoded text into a fixed field; the caller sized the field to hold any decoding.
template <std::size_t N>
void CopyToField(const std::wstring& text, wchar_t (&field)[N]) {
  const std::size_t length = text.size() < N ? text.size() : N - 1;
  std::wmemcpy(field, text.data(), length);
  field[length] = L'\0';
}

// `folder` joined with `name`, or empty when the result would not fit a path.
std::wstring JoinPath(const wchar_t* folder, const wchar_t* name) {
  const std::size_t folderLength = std::wcslen(folder);
  const std::size_t nameLength = std::wcslen(name);
  std::wstring joined;
  joined.reserve(folderLength + 1 + nameLength);
  joined.append(folder, folderLength);
  if (folderLength > 0 && !IsSeparator(folder[folderLength - 1])) joined.push_back(kPathSeparator);
  joined.append(name, nameLength);
  if (joined.size() >= kPathCapacity) return std::wstring();
  return joined;
}

// The last component of an entry name, without a leading drive prefix ("X:").
const wchar_t* LastComponent(const wchar_t* name) {
  if (((name[0] >= L'A' && name[0] <= L'Z') || (name[0] >= L'a' && name[0] <= L'z')) &&
      name[1] == L':') {
    name += 2;
  }
  const wchar_t* last = name;
  for (const wchar_t* c = name; *c != L'\0'; ++c) {
    if (IsSeparator(*c)) last = c + 1;
  }
  return last;
}

// True when `path` is `folder` or lies below it; both are full paths.
bool IsWithin(const std::wstring& path, const std::wstring& folder) {
  if (path.compare(0, folder.size(), folder) != 0) return false;
  return path.size() == folder.size() || IsSeparator(path[folder.size()]) ||
         (!folder.empty() && IsSeparator(folder.back()));
}

std::wstring WithoutTrailingSeparator(std::wstring path) {
  if (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
  return path;
}

// `path` as the platform resolves it ("." and ".." by text, before anything touches the disk)
// when that lies inside `folder`, or is `folder` itself where `folderItself` allows; else empty.
std::wstring ResolveInside(const std::wstring& path, const wchar_t* folder, bool folderItself) {
  const std::wstring full = WithoutTrailingSeparator(FullPath(path.c_str()));
  const std::wstring root = WithoutTrailingSeparator(FullPath(folder));
  if (full.empty() || root.empty() || !IsWithin(full, root)) return std::wstring();
  if (!folderItself && full.size() == root.size()) return std::wstring();
  return full;
}

}  // namespace

Unzipper::~Unzipper() { CloseArchive(); }

Unzipper::Unzipper(Unzipper&& other) noexcept
    : archiveHandle_(std::exchange(other.archiveHandle_, nullptr)) {}

Unzipper& Unzipper::operator=(Unzipper&& other) noexcept {
  if (this != &other) {
    CloseArchive();
    archiveHandle_ = std::exchange(other.archiveHandle_, nullptr);
  }
  return *this;
}

bool Unzipper::OpenArchive(const wchar_t* path) {
  CloseArchive();
  if (path == nullptr || path[0] == L'\0') return false;
  const std::wstring fullPath = FullPath(path);
  if (fullPath.empty()) return false;
  zlib_filefunc64_def functions;
  FillArchiveFileFunctions(&functions);
  archiveHandle_ = unzOpen2_64(WideToUtf8(fullPath.c_str()).c_str(), &functions);
  return valid();
}

void Unzipper::CloseArchive() {
  if (archiveHandle_ == nullptr) return;
  (void)unzCloseCurrentFile(archiveHandle_);  // nothing is open between entries
  (void)unzClose(archiveHandle_);             // a read-only archive has nothing to lose
  archiveHandle_ = nullptr;
}

bool Unzipper::GoToFirstEntry() { return valid() && unzGoToFirstFile(archiveHandle_) == UNZ_OK; }

bool Unzipper::GoToNextEntry() { return valid() && unzGoToNextFile(archiveHandle_) == UNZ_OK; }

bool Unzipper::ReadEntryInfo(UnzipEntryInfo* info) {
  std::uint64_t uncompressedSize = 0;
  return ReadEntry(info, &uncompressedSize);
}

bool Unzipper::ReadEntry(UnzipEntryInfo* info, std::uint64_t* uncompressedSize) {
  if (!valid()) return false;
  std::memset(info, 0, sizeof(*info));
  unz_file_info64 raw;
  std::memset(&raw, 0, sizeof(raw));
  char name[kMaxEntryNameBytes + 1] = {};
  char comment[kMaxEntryCommentBytes + 1] = {};
  if (unzGetCurrentFileInfo64(archiveHandle_, &raw, name, sizeof(name), nullptr, 0, comment,
                              sizeof(comment)) != UNZ_OK) {
    return false;
  }
  // A longer name arrives cut; written under that cut name it could replace another file.
  if (raw.size_filename > kMaxEntryNameBytes) return false;
  // The library ends neither text when it filled the buffer; the comment may be cut.
  comment[raw.size_file_comment < kMaxEntryCommentBytes ? raw.size_file_comment
                                                        : kMaxEntryCommentBytes] = '\0';
  name[raw.size_filename] = '\0';

  CopyToField(Utf8ToWide(name), info->fileName);
  CopyToField(Utf8ToWide(comment), info->comment);
  info->version = static_cast<std::uint32_t>(raw.version);
  info->versionNeeded = static_cast<std::uint32_t>(raw.version_needed);
  info->flag = static_cast<std::uint32_t>(raw.flag);
  info->compressionMethod = static_cast<std::uint32_t>(raw.compression_method);
  info->dosDate = static_cast<DosDateTime>(raw.dosDate);
  info->crc = static_cast<std::uint32_t>(raw.crc);
  info->compressedSize = static_cast<std::uint32_t>(raw.compressed_size);
  info->uncompressedSize = static_cast<std::uint32_t>(raw.uncompressed_size);
  info->internalAttributes = static_cast<std::uint32_t>(raw.internal_fa);
  info->externalAttributes = static_cast<std::uint32_t>(raw.external_fa);
  for (wchar_t* c = info->fileName; *c != L'\0'; ++c) {
    if (IsSeparator(*c)) *c = kPathSeparator;
  }
  info->isFolder = (info->externalAttributes & kFolderAttribute) != 0;
  *uncompressedSize = static_cast<std::uint64_t>(raw.uncompressed_size);
  return true;
}

bool Unzipper::ExtractEntry(const wchar_t* targetFolder) {
  if (!valid() || !MakeFolder(targetFolder)) return false;
  UnzipEntryInfo info;
  std::uint64_t uncompressedSize = 0;
  if (!ReadEntry(&info, &uncompressedSize)) return false;
  return info.isFolder ? ExtractFolderEntry(targetFolder, info)
                       : ExtractFileEntry(targetFolder, info, uncompressedSize);
}

bool Unzipper::ExtractFolderEntry(const wchar_t* targetFolder, const UnzipEntryInfo& info) {
  const std::wstring joined = JoinPath(targetFolder, info.fileName);
  if (joined.empty()) return false;
  // Make the resolved path, so that no entry can name a folder outside the target.
  const std::wstring full = ResolveInside(joined, targetFolder, true);
  return !full.empty() && MakeFolder(full.c_str());
}

bool Unzipper::ExtractFileEntry(const wchar_t* targetFolder, const UnzipEntryInfo& info,
                                std::uint64_t uncompressedSize) {
  const wchar_t* name = LastComponent(info.fileName);
  // Empty, "." and ".." name the target folder or its parent, never a file inside it.
  if (name[0] == L'\0' || std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0) {
    return false;
  }
  const std::wstring path = JoinPath(targetFolder, name);
  if (path.empty()) return false;
  // The platform may read a name as something other than a file in the folder: Windows turns
  // "CON" or "nul.txt" into a device and "..." into the parent folder.
  if (ResolveInside(path, targetFolder, false).empty()) return false;
  if (!MakeParentFolder(path.c_str())) return false;

  NativeHandle file = CreateFileForWriting(path.c_str());
  if (!file.valid()) return false;
  if (unzOpenCurrentFile(archiveHandle_) != UNZ_OK) return false;

  char buffer[kReadBufferSize];
  std::uint64_t total = 0;
  int result = 0;
  for (;;) {
    result = unzReadCurrentFile(archiveHandle_, buffer, kReadBufferSize);
    if (result <= 0) break;
    if (!WriteToFile(file, buffer, static_cast<std::size_t>(result))) {
      result = -1;
      break;
    }
    total += static_cast<std::uint64_t>(result);
  }
  file.reset();
  // The checksum is compared only when the declared size was reached; data that ends early
  // is caught by the count.
  const bool checked = unzCloseCurrentFile(archiveHandle_) == UNZ_OK;
  if (result != 0 || !checked || total != uncompressedSize) return false;
  (void)SetFileTimeFromDos(path.c_str(), info.dosDate);  // an unstamped file is still whole
  return true;
}

bool Unzipper::ExtractAllTo(const wchar_t* targetFolder) {
  if (!valid() || targetFolder == nullptr || !MakeFolder(targetFolder)) return false;
  unz_global_info64 global;
  if (unzGetGlobalInfo64(archiveHandle_, &global) != UNZ_OK || global.number_entry == 0) {
    return false;
  }
  if (!GoToFirstEntry()) return false;
  do {
    (void)ExtractEntry(targetFolder);  // a failed entry does not stop the others
  } while (GoToNextEntry());
  return true;
}

bool ExtractPackage(const wchar_t* packagePath, const wchar_t* targetFolder) {
  Unzipper unzipper;
  (void)unzipper.OpenArchive(packagePath);  // with nothing open, ExtractAllTo says so
  return unzipper.ExtractAllTo(targetFolder);
}
