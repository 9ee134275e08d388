#include "core/archive/unzipper.h"

#include <cstring>
#include <cwchar>
#include <utility>

#include <minizip/unzip.h>

#include "core/archive/archive_file.h"
#include "core/os/files.h"
#include "core/os/paths.h"
#include "core/support/utf8.h"

namespace updater {

namespace {

constexpr unsigned kReadBufferSize = 2048;
constexpr std::uint32_t kFolderAttribute = 0x10;

// Copies decoded text into a fixed field; the caller sized the field to hold any decoding.
template <std::size_t N>
void CopyToField(const std::wstring& text, wchar_t (&field)[N]) {
  const std::size_t length = text.size() < N ? text.size() : N - 1;
  std::wmemcpy(field, text.data(), length);
  field[length] = L'\0';
}

unzFile Archive(void* handle) { return static_cast<unzFile>(handle); }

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

bool Unzipper::OpenArchive(const wchar_t* path, const NativeHandle* opened) {
  CloseArchive();
  if (path == nullptr || path[0] == L'\0') return false;
  const std::wstring fullPath = FullPath(path);
  if (fullPath.empty()) return false;
  zlib_filefunc64_def functions;
  FillArchiveFileFunctions(&functions, opened);
  archiveHandle_ = unzOpen2_64(WideToUtf8(fullPath.c_str()).c_str(), &functions);
  return valid();
}

void Unzipper::CloseArchive() {
  if (archiveHandle_ == nullptr) return;
  (void)unzCloseCurrentFile(Archive(archiveHandle_));  // nothing is open between entries
  (void)unzClose(Archive(archiveHandle_));             // a read-only archive has nothing to lose
  archiveHandle_ = nullptr;
}

std::uint64_t Unzipper::DeclaredEntries() {
  unz_global_info64 global;
  if (!valid() || unzGetGlobalInfo64(Archive(archiveHandle_), &global) != UNZ_OK) return 0;
  return static_cast<std::uint64_t>(global.number_entry);
}

bool Unzipper::HasEntries() { return DeclaredEntries() > 0; }

bool Unzipper::GoToFirstEntry() {
  return valid() && unzGoToFirstFile(Archive(archiveHandle_)) == UNZ_OK;
}

bool Unzipper::GoToNextEntry() {
  return valid() && unzGoToNextFile(Archive(archiveHandle_)) == UNZ_OK;
}

bool Unzipper::CurrentPosition(EntryPosition* position) {
  unz64_file_pos raw;
  if (!valid() || unzGetFilePos64(Archive(archiveHandle_), &raw) != UNZ_OK) return false;
  position->directoryOffset = static_cast<std::uint64_t>(raw.pos_in_zip_directory);
  position->index = static_cast<std::uint64_t>(raw.num_of_file);
  return true;
}

bool Unzipper::GoToPosition(const EntryPosition& position) {
  unz64_file_pos raw;
  raw.pos_in_zip_directory = static_cast<ZPOS64_T>(position.directoryOffset);
  raw.num_of_file = static_cast<ZPOS64_T>(position.index);
  return valid() && unzGoToFilePos64(Archive(archiveHandle_), &raw) == UNZ_OK;
}

bool Unzipper::ReadEntryInfo(UnzipEntryInfo* info) {
  EntryRecord record;
  const bool read = ReadRecord(&record);
  *info = record.info;
  return read;
}

bool Unzipper::ReadRecord(EntryRecord* record) {
  UnzipEntryInfo* info = &record->info;
  std::memset(info, 0, sizeof(*info));
  record->size = 0;
  record->refusedName.clear();
  if (!valid()) return false;
  unz_file_info64 raw;
  std::memset(&raw, 0, sizeof(raw));
  char name[kMaxEntryNameBytes + 1] = {};
  char comment[kMaxEntryCommentBytes + 1] = {};
  if (unzGetCurrentFileInfo64(Archive(archiveHandle_), &raw, name, sizeof(name), nullptr, 0,
                              comment, sizeof(comment)) != UNZ_OK) {
    return false;
  }
  // A longer name arrives cut; written under that cut name it could replace another file.
  if (raw.size_filename > kMaxEntryNameBytes) {
    name[kMaxEntryNameBytes] = '\0';
    record->refusedName = Utf8ToWide(name);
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
    if (*c == L'/' || *c == L'\\') *c = kPathSeparator;
  }
  info->isFolder = (info->externalAttributes & kFolderAttribute) != 0;
  record->size = static_cast<std::uint64_t>(raw.uncompressed_size);
  return true;
}

bool Unzipper::ReadEntryData(std::uint64_t size, EntryDataSink* sink) {
  if (!valid() || unzOpenCurrentFile(Archive(archiveHandle_)) != UNZ_OK) return false;
  bool written = sink->Open();
  char buffer[kReadBufferSize];
  std::uint64_t total = 0;
  int result = 0;
  while (written) {
    result = unzReadCurrentFile(Archive(archiveHandle_), buffer, kReadBufferSize);
    if (result <= 0) break;
    written = sink->Write(buffer, static_cast<std::size_t>(result));
    total += static_cast<std::uint64_t>(result);
  }
  // The checksum is compared only when the declared size was reached; data that ends early
  // is caught by the count.
  const bool checked = unzCloseCurrentFile(Archive(archiveHandle_)) == UNZ_OK;
  return written && result == 0 && checked && total == size;
}

}  // namespace updater
