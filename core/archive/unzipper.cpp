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
// The most bytes that one byte of deflate data inflates to.
constexpr std::uint64_t kMostInflatedPerByte = 1032;

// Copies decoded text into a fixed field; the caller sized the field to hold any decoding.
template <std::size_t N>
void CopyToField(const std::wstring& text, wchar_t (&field)[N]) {
  const std::size_t length = text.size() < N ? text.size() : N - 1;
  std::wmemcpy(field, text.data(), length);
  field[length] = L'\0';
}

unzFile Archive(void* handle) { return static_cast<unzFile>(handle); }

}  // namespace

// Where the open entry's data stands.
enum class DataState {
  kClosed,  // no data open
  kStored,  // copied from the archive as it is
  kWhole,   // small and deflated: inflated in one call
  kStream,  // deflated: inflated piece by piece
  kEnded,   // every piece made; the end is given once the size and CRC-32 hold
  kFailed,  // broke off, damaged, too long or not as checked
};

struct Unzipper::Reading {
  ArchiveFileLink link;
  Inflater inflater;
  char input[kInputSize];
  char output[kEntryPieceSize];
  // Larger stored data is read in larger pieces, made once the first such entry comes.
  std::unique_ptr<char[]> storedPieces;

  DataState state = DataState::kClosed;
  std::uint64_t offset = 0;          // the next raw byte in the archive
  std::uint64_t compressedLeft = 0;  // raw bytes not read yet
  std::uint64_t size = 0;            // what the caller expects
  std::uint64_t total = 0;           // made so far
  std::uint32_t crc = 0;             // of what was made
  std::uint32_t expectedCrc = 0;     // the entry's record's
  const char* in = nullptr;          // raw bytes read but not inflated yet
  std::size_t inLeft = 0;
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
  if (reading_ != nullptr) reading_->state = DataState::kClosed;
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
  if (!OpenEntryData(size) || !sink->Open()) return false;
  // A sink may make room for large data at once (on smaller files that costs more than it
  // saves), but for no more than the raw bytes can bring: a record may claim any size.
  const Reading& reading = *reading_;
  const std::uint64_t most = reading.state == DataState::kStored ? reading.compressedLeft
                             : reading.compressedLeft > UINT64_MAX / kMostInflatedPerByte
                                 ? UINT64_MAX
                                 : reading.compressedLeft * kMostInflatedPerByte;
  if (size >= kAnnouncedDataSize && size <= most) sink->Expect(size);
  for (;;) {
    const char* bytes = nullptr;
    std::size_t got = 0;
    if (!ReadEntryPiece(&bytes, &got)) return false;
    if (got == 0) return true;
    if (!sink->Write(bytes, got)) return false;
  }
}

bool Unzipper::OpenEntryData(std::uint64_t size) {
  if (!valid()) return false;
  Reading& reading = *reading_;
  reading.state = DataState::kClosed;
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
  const std::uint64_t offset = static_cast<std::uint64_t>(unzGetCurrentFileZStreamPos64(archive));
  (void)unzCloseCurrentFile(archive);  // opened raw, it has nothing to check
  if ((method != kStored && method != kDeflated) || offset == 0) return false;

  reading.offset = offset;
  reading.compressedLeft = static_cast<std::uint64_t>(raw.compressed_size);
  reading.size = size;
  reading.total = 0;
  reading.crc = 0;
  reading.expectedCrc = static_cast<std::uint32_t>(raw.crc);
  reading.in = reading.input;
  reading.inLeft = 0;
  if (method == kStored) {
    reading.state = DataState::kStored;
  } else if (reading.compressedLeft == 0) {
    // Some writers give an empty file no deflate data at all: nothing to inflate, and anything
    // but an empty file is short.
    reading.state = DataState::kEnded;
  } else if (size <= kEntryPieceSize && reading.compressedLeft <= kInputSize) {
    reading.state = DataState::kWhole;
  } else {
    reading.inflater.Begin();
    reading.state = DataState::kStream;
  }
  return true;
}

bool Unzipper::ReadRaw(char* into, std::size_t room, std::size_t* got) {
  Reading& reading = *reading_;
  const std::size_t want =
      reading.compressedLeft < room ? static_cast<std::size_t>(reading.compressedLeft) : room;
  if (!ReadArchiveBytes(reading.link, reading.offset, into, want, got) || *got != want) {
    return false;
  }
  reading.offset += *got;
  reading.compressedLeft -= *got;
  return true;
}

bool Unzipper::Deliver(const char* bytes, std::size_t count) {
  Reading& reading = *reading_;
  if (count > reading.size - reading.total) return false;
  reading.crc = Crc32(reading.crc, bytes, count);
  reading.total += count;
  return true;
}

bool Unzipper::ReadEntryPiece(const char** bytes, std::size_t* got) {
  *bytes = nullptr;
  *got = 0;
  if (!valid()) return false;
  Reading& reading = *reading_;
  const auto fail = [&reading] {
    reading.state = DataState::kFailed;
    return false;
  };
  // A piece that was made, or the end once nothing more comes.
  const auto piece = [&](std::size_t made, const char* in = nullptr) {
    if (made == 0) {
      reading.state = DataState::kEnded;
      return reading.total == reading.size && reading.crc == reading.expectedCrc ? true : fail();
    }
    *bytes = in != nullptr ? in : reading.output;
    *got = made;
    return true;
  };
  switch (reading.state) {
    case DataState::kClosed:
    case DataState::kFailed:
      return false;
    case DataState::kEnded:
      return piece(0);
    case DataState::kStored: {
      if (reading.compressedLeft == 0) return piece(0);
      // Fewer, larger reads and writes; the pieces still fit the processor's cache, where the
      // CRC-32 finds them after the read and the write after the CRC-32.
      char* into = reading.output;
      std::size_t room = kEntryPieceSize;
      if (reading.compressedLeft > kEntryPieceSize) {
        if (reading.storedPieces == nullptr) {
          reading.storedPieces.reset(new (std::nothrow) char[kStoredPieceSize]);
        }
        if (reading.storedPieces != nullptr) {
          into = reading.storedPieces.get();
          room = kStoredPieceSize;
        }
      }
      std::size_t read = 0;
      if (!ReadRaw(into, room, &read) || !Deliver(into, read)) return fail();
      return piece(read, into);
    }
    case DataState::kWhole: {
      // One call inflates it, one piece hands it on.
      std::size_t read = 0;
      std::size_t produced = 0;
      if (!ReadRaw(reading.input, kInputSize, &read) ||
          !reading.inflater.InflateWhole(reading.input, read, reading.output, kEntryPieceSize,
                                         &produced) ||
          !Deliver(reading.output, produced)) {
        return fail();
      }
      reading.state = DataState::kEnded;
      return piece(produced);
    }
    case DataState::kStream:
      for (;;) {
        if (reading.inLeft == 0 && reading.compressedLeft > 0) {
          if (!ReadRaw(reading.input, kInputSize, &reading.inLeft)) return fail();
          reading.in = reading.input;
        }
        const std::size_t inBefore = reading.inLeft;
        char* out = reading.output;
        std::size_t outLeft = kEntryPieceSize;
        const InflateStep step =
            reading.inflater.Inflate(&reading.in, &reading.inLeft, &out, &outLeft);
        const std::size_t made = kEntryPieceSize - outLeft;
        if (step == InflateStep::kDamaged || !Deliver(reading.output, made)) return fail();
        if (step == InflateStep::kEnded) reading.state = DataState::kEnded;
        if (made > 0 || step == InflateStep::kEnded) return piece(made);
        // Neither input taken nor output made: the data ended before the stream did.
        if (reading.inLeft == inBefore && (reading.inLeft > 0 || reading.compressedLeft == 0)) {
          return fail();
        }
      }
  }
  return false;
}

}  // namespace updater
