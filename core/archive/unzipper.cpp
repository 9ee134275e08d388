#include "core/archive/unzipper.h"

#include <cstring>
#include <cwchar>
#include <new>
#include <utility>

#include <minizip/unzip.h>

#include "core/archive/archive_file.h"
#include "core/archive/crc32.h"
#include "core/archive/inflater.h"
#include "core/os/files.h"
#include "core/os/paths.h"
#include "core/support/utf8.h"

namespace updater {

namespace {

constexpr std::uint32_t kFolderAttribute = 0x10;
constexpr int kStored = 0;
constexpr int kDeflated = 8;
// A small entry's deflated data, read whole: deflate grows incompressible data by a few bytes
// per block, so an entry of kEntryPieceSize bytes may take a little more.
constexpr std::size_t kInputSize = kEntryPieceSize + 1024;

// Copies decoded text into a fixed field; the caller sized the field to hold any decoding.
template <std::size_t N>
void CopyToField(const std::wstring& text, wchar_t (&field)[N]) {
  const std::size_t length = text.size() < N ? text.size() : N - 1;
  std::wmemcpy(field, text.data(), length);
  field[length] = L'\0';
}

unzFile Archive(void* handle) { return static_cast<unzFile>(handle); }

}  // namespace

struct Unzipper::Reading {
  ArchiveFileLink link;
  Inflater inflater;
  char input[kInputSize];
  char output[kEntryPieceSize];
};

Unzipper::Unzipper() = default;

Unzipper::~Unzipper() { CloseArchive(); }

// The link moves with its heap block, so the file layer's pointer to it stays good.
Unzipper::Unzipper(Unzipper&& other) noexcept
    : archiveHandle_(std::exchange(other.archiveHandle_, nullptr)),
      reading_(std::move(other.reading_)) {}

Unzipper& Unzipper::operator=(Unzipper&& other) noexcept {
  if (this != &other) {
    CloseArchive();
    archiveHandle_ = std::exchange(other.archiveHandle_, nullptr);
    reading_ = std::move(other.reading_);
  }
  return *this;
}

bool Unzipper::OpenArchive(const wchar_t* path, const NativeHandle* opened) {
  CloseArchive();
  if (path == nullptr || path[0] == L'\0') return false;
  const std::wstring fullPath = FullPath(path);
  if (fullPath.empty()) return false;
  if (reading_ == nullptr) reading_.reset(new (std::nothrow) Reading);
  if (reading_ == nullptr || !reading_->inflater.valid()) return false;
  reading_->link.opened = opened;
  zlib_filefunc64_def functions;
  FillArchiveFileFunctions(&functions, &reading_->link);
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
  if (!valid()) return false;
  unzFile archive = Archive(archiveHandle_);
  unz_file_info64 raw;
  if (unzGetCurrentFileInfo64(archive, &raw, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return false;
  }
  // Opened raw, the library checks the local header and finds where the data starts; reading,
  // inflating and checking it is done here, with faster inflaters and larger pieces.
  int method = -1;
  int level = 0;
  if (unzOpenCurrentFile2(archive, &method, &level, 1) != UNZ_OK) return false;
  std::uint64_t offset = static_cast<std::uint64_t>(unzGetCurrentFileZStreamPos64(archive));
  (void)unzCloseCurrentFile(archive);  // opened raw, it has nothing to check
  if ((method != kStored && method != kDeflated) || offset == 0) return false;
  if (!sink->Open()) return false;

  Reading& reading = *reading_;
  std::uint64_t compressedLeft = static_cast<std::uint64_t>(raw.compressed_size);
  // Reads the entry's next raw bytes, at most `room`; false when the file fails or ends early.
  const auto readRaw = [&](char* into, std::size_t room, std::size_t* got) {
    const std::size_t want =
        compressedLeft < room ? static_cast<std::size_t>(compressedLeft) : room;
    if (!ReadArchiveBytes(reading.link, offset, into, want, got) || *got != want) return false;
    offset += *got;
    compressedLeft -= *got;
    return true;
  };
  std::uint32_t crc = 0;
  std::uint64_t total = 0;
  // Hands on a piece; more than `size` in all is never written.
  const auto deliver = [&](const char* bytes, std::size_t count) {
    if (count > size - total) return false;
    crc = Crc32(crc, bytes, count);
    total += count;
    return count == 0 || sink->Write(bytes, count);
  };

  if (method == kStored) {
    while (compressedLeft > 0) {
      std::size_t got = 0;
      if (!readRaw(reading.output, kEntryPieceSize, &got) || !deliver(reading.output, got)) {
        return false;
      }
    }
  } else if (compressedLeft == 0) {
    // Some writers give an empty file no deflate data at all: nothing to inflate, and anything
    // but an empty file is short.
  } else if (size <= kEntryPieceSize && compressedLeft <= kInputSize) {
    // Whole: one call inflates it, one call writes it.
    std::size_t got = 0;
    std::size_t produced = 0;
    if (!readRaw(reading.input, kInputSize, &got) ||
        !reading.inflater.InflateWhole(reading.input, got, reading.output, kEntryPieceSize,
                                       &produced) ||
        !deliver(reading.output, produced)) {
      return false;
    }
  } else {
    reading.inflater.Begin();
    const char* in = reading.input;
    std::size_t inLeft = 0;
    for (;;) {
      if (inLeft == 0 && compressedLeft > 0) {
        if (!readRaw(reading.input, kInputSize, &inLeft)) return false;
        in = reading.input;
      }
      const std::size_t inBefore = inLeft;
      char* out = reading.output;
      std::size_t outLeft = kEntryPieceSize;
      const InflateStep step = reading.inflater.Inflate(&in, &inLeft, &out, &outLeft);
      const std::size_t made = kEntryPieceSize - outLeft;
      if (!deliver(reading.output, made) || step == InflateStep::kDamaged) return false;
      if (step == InflateStep::kEnded) break;
      // Neither input taken nor output made: the data ended before the stream did.
      if (made == 0 && inLeft == inBefore && (inLeft > 0 || compressedLeft == 0)) return false;
    }
  }
  return total == size && crc == static_cast<std::uint32_t>(raw.crc);
}

}  // namespace updater
