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
constexpr std::uint32_t kEncryptedFlag = 0x1;
constexpr std::uint32_t kStored = 0;
constexpr std::uint32_t kDeflated = 8;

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

// An entry name without a leading drive prefix ("X:").
const wchar_t* WithoutDrive(const wchar_t* name) {
  const bool letter = (name[0] >= L'A' && name[0] <= L'Z') || (name[0] >= L'a' && name[0] <= L'z');
  return letter && name[1] == L':' ? name + 2 : name;
}

// The last component of an entry name, without a leading drive prefix.
const wchar_t* LastComponent(const wchar_t* name) {
  name = WithoutDrive(name);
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

// The running program, whose file cannot be opened for writing while it runs.
const std::wstring& RunningExecutable() {
  static const std::wstring path = ExecutablePath();
  return path;
}

// Writes an entry's data to its target, which is created only once the data is open, so that
// data that cannot be read leaves an existing file as it was. The running updater's own file
// cannot be written: it is moved aside to "<name>.old" first and put back if the new one fails.
class TargetFile final : public EntryDataSink {
 public:
  explicit TargetFile(const std::wstring& path) : path_(path) {}
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  bool Open() override {
    if (!MakeParentFolder(path_.c_str())) return false;
    if (!RunningExecutable().empty() && SamePath(path_, RunningExecutable())) {
      path_ = RunningExecutable();  // keeps its spelling where names ignore case
      if (!MoveFileReplacing(path_, SetAsidePath(path_))) return false;
      movedAside_ = true;
    }
    file_ = CreateFileForWriting(path_.c_str());
    created_ = file_.valid();
    return created_;
  }

  const std::wstring& path() const { return path_; }

  bool Write(const char* bytes, std::size_t size) override {
    return WriteToFile(file_, bytes, size);
  }

  // Closes the file; true when it now holds the whole entry. A failed replacement of the
  // running program puts the old one back, so that the folder always holds a working updater.
  bool Finish(bool whole) {
    file_.reset();
    if (!movedAside_) return whole;
    const std::wstring aside = SetAsidePath(path_);
    if (whole) {
      (void)CopyFilePermissions(aside.c_str(), path_.c_str());  // the file is whole either way
      return true;
    }
    if (created_) (void)RemoveFile(path_);  // a part of a program is no program
    (void)MoveFileReplacing(aside, path_);  // nothing better is left to try
    return false;
  }

 private:
  std::wstring path_;
  NativeHandle file_;
  bool created_ = false;
  bool movedAside_ = false;
};

}  // namespace

Unzipper::~Unzipper() { CloseArchive(); }

// The source is left without a handle, so its destructor does not close the archive taken here.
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

bool Unzipper::HasEntries() {
  unz_global_info64 global;
  return valid() && unzGetGlobalInfo64(archiveHandle_, &global) == UNZ_OK &&
         global.number_entry > 0;
}

bool Unzipper::GoToFirstEntry() { return valid() && unzGoToFirstFile(archiveHandle_) == UNZ_OK; }

bool Unzipper::GoToNextEntry() { return valid() && unzGoToNextFile(archiveHandle_) == UNZ_OK; }

bool Unzipper::ReadEntryInfo(UnzipEntryInfo* info) {
  std::uint64_t uncompressedSize = 0;
  std::wstring refusedName;
  return ReadEntry(info, &uncompressedSize, &refusedName);
}

bool Unzipper::ReadEntry(UnzipEntryInfo* info, std::uint64_t* uncompressedSize,
                         std::wstring* refusedName) {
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
  if (raw.size_filename > kMaxEntryNameBytes) {
    name[kMaxEntryNameBytes] = '\0';
    *refusedName = Utf8ToWide(name);
    return false;
  }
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

EntryPlan Unzipper::PlanEntry(const wchar_t* targetFolder) {
  EntryPlan plan;
  UnzipEntryInfo info;
  if (targetFolder == nullptr || !ReadEntry(&info, &plan.size, &plan.name)) {
    if (!plan.name.empty()) plan.reason = SkipReason::kNameTooLong;
    return plan;
  }
  plan.name = info.fileName;
  plan.dosDate = info.dosDate;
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

  const wchar_t* name = LastComponent(info.fileName);
  // Empty, "." and ".." name the target folder or its parent, never a file inside it.
  if (name[0] == L'\0' || std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0) {
    return skip(SkipReason::kUnsafeName);
  }
  const std::wstring joined = JoinPath(targetFolder, name);
  if (joined.empty()) return skip(SkipReason::kPathTooLong);
  // The platform may read a name as something other than a file in the folder: Windows turns
  // "CON" or "nul.txt" into a device and "..." into the parent folder.
  plan.path = ResolveInside(joined, targetFolder, false);
  if (plan.path.empty()) return skip(SkipReason::kUnsafeName);
  // Refused here rather than by the file system, so that the check can name the reason.
  if (!NameAllowed(plan.path.substr(plan.path.rfind(kPathSeparator) + 1))) {
    return skip(SkipReason::kRefusedName);
  }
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

bool Unzipper::ReadEntryData(std::uint64_t size, EntryDataSink* sink) {
  if (!valid() || unzOpenCurrentFile(archiveHandle_) != UNZ_OK) return false;
  bool written = sink->Open();
  char buffer[kReadBufferSize];
  std::uint64_t total = 0;
  int result = 0;
  while (written) {
    result = unzReadCurrentFile(archiveHandle_, buffer, kReadBufferSize);
    if (result <= 0) break;
    written = sink->Write(buffer, static_cast<std::size_t>(result));
    total += static_cast<std::uint64_t>(result);
  }
  // The checksum is compared only when the declared size was reached; data that ends early
  // is caught by the count.
  const bool checked = unzCloseCurrentFile(archiveHandle_) == UNZ_OK;
  return written && result == 0 && checked && total == size;
}

bool Unzipper::ExtractEntry(const wchar_t* targetFolder) {
  if (!valid() || !MakeFolder(targetFolder)) return false;
  const EntryPlan plan = PlanEntry(targetFolder);
  switch (plan.action) {
    case EntryAction::kMakeFolder:
      return MakeFolder(plan.path.c_str());
    case EntryAction::kWriteFile:
      return ExtractFileEntry(plan);
    case EntryAction::kSkip:
      break;
  }
  return false;
}

bool Unzipper::ExtractFileEntry(const EntryPlan& plan) {
  TargetFile target(plan.path);
  const bool whole = ReadEntryData(plan.size, &target);
  if (!target.Finish(whole)) return false;
  (void)SetFileTimeFromDos(target.path().c_str(), plan.dosDate);  // an unstamped file is whole
  return true;
}

bool Unzipper::ExtractAllTo(const wchar_t* targetFolder) {
  if (!valid() || targetFolder == nullptr || !MakeFolder(targetFolder)) return false;
  if (!HasEntries() || !GoToFirstEntry()) return false;
  do {
    (void)ExtractEntry(targetFolder);  // a failed entry does not stop the others
  } while (GoToNextEntry());
  return true;
}

std::wstring SetAsidePath(const std::wstring& program) { return program + L".old"; }

bool ExtractPackage(const wchar_t* packagePath, const wchar_t* targetFolder) {
  Unzipper unzipper;
  (void)unzipper.OpenArchive(packagePath);  // with nothing open, ExtractAllTo says so
  return unzipper.ExtractAllTo(targetFolder);
}
