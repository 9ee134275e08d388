// Reads one zip archive: its entries' records and data. The zip library stays behind this class.
#ifndef CORE_ARCHIVE_UNZIPPER_H_
#define CORE_ARCHIVE_UNZIPPER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "core/archive/entry_data_sink.h"
#include "core/archive/unzip_entry_info.h"
#include "core/os/files.h"

namespace updater {

// The largest piece of entry data handed to a sink at once: large enough that writing costs
// few calls, small enough that the buffers stay in the processor's cache.
constexpr std::size_t kEntryPieceSize = 64 * 1024;
// The largest piece of stored data: it costs no inflating, so the calls are most of its cost.
constexpr std::size_t kStoredPieceSize = 256 * 1024;
// Data from this size on is announced to the sink before its first byte (EntryDataSink::Expect),
// when its raw bytes can bring that much.
constexpr std::uint64_t kAnnouncedDataSize = 1024 * 1024;

// The current entry's record as extraction reads it.
struct EntryRecord {
  UnzipEntryInfo info;
  // The uncompressed size, all 64 bits of it.
  std::uint64_t size = 0;
  // For a name too long to keep: its first kMaxEntryNameBytes bytes, decoded.
  std::wstring refusedName;
};

// Where an entry's record lies in the central directory, to come back to it.
struct EntryPosition {
  std::uint64_t directoryOffset = 0;
  std::uint64_t index = 0;
};

// Owns the archive handle; every operation but OpenArchive and CloseArchive fails without one.
class Unzipper {
 public:
  Unzipper();
  ~Unzipper();
  Unzipper(const Unzipper&) = delete;
  Unzipper& operator=(const Unzipper&) = delete;
  Unzipper(Unzipper&& other) noexcept;
  Unzipper& operator=(Unzipper&& other) noexcept;

  bool valid() const { return archiveHandle_ != nullptr; }

  // Closes what was open, then opens the archive at `path`; true when one is open. With `opened`
  // (which must outlive the archive) reads through that handle and never opens `path`.
  bool OpenArchive(const wchar_t* path, const NativeHandle* opened = nullptr);
  void CloseArchive();
  // The number of entries the archive's end record declares; 0 without an archive.
  std::uint64_t DeclaredEntries();
  // True when the archive's end record counts at least one entry; extraction needs one.
  bool HasEntries();
  bool GoToFirstEntry();
  bool GoToNextEntry();
  // The current entry's position, and back to a position taken before.
  bool CurrentPosition(EntryPosition* position);
  bool GoToPosition(const EntryPosition& position);
  // Describes the current entry; false (and `info` all zero) when it cannot be read.
  bool ReadEntryInfo(UnzipEntryInfo* info);
  // Reads the current entry's record; false when it cannot be read or its name is too long to
  // keep (then `refusedName` holds its first bytes).
  bool ReadRecord(EntryRecord* record);
  // Streams the current entry's data (stored or deflated) to `sink` in pieces of at most
  // kEntryPieceSize bytes (kStoredPieceSize for stored data), never more than `size` in all: true
  // when exactly `size` bytes arrived and matched the entry's CRC-32. False at once, before `sink`
  // sees anything, when it cannot be opened. Data of kAnnouncedDataSize bytes or more is announced.
  bool ReadEntryData(std::uint64_t size, EntryDataSink* sink);

  // The same data pulled in order: OpenEntryData opens the current entry's data, expected to be
  // `size` bytes (false when it cannot be opened); each ReadEntryPiece then points `*bytes` at
  // the next piece, of at most kEntryPieceSize bytes (kStoredPieceSize for stored data), valid
  // until the next call. A piece of 0 bytes is the end, given only once exactly `size` bytes
  // came and matched the entry's CRC-32; false when the data breaks off, is damaged, goes past
  // `size` or fails that check (and from then on, and without data open).
  bool OpenEntryData(std::uint64_t size);
  bool ReadEntryPiece(const char** bytes, std::size_t* got);

 private:
  struct Reading;

  // Reads the open entry's next raw bytes, at most `room`; false when the file fails or ends early.
  bool ReadRaw(char* into, std::size_t room, std::size_t* got);
  // Takes a piece that was made: false past the entry's size.
  bool Deliver(const char* bytes, std::size_t count);

  // The zip library's handle, kept opaque so that its header stays inside this folder.
  void* archiveHandle_ = nullptr;
  // The file layer's link, the inflater and the buffers; made by the first OpenArchive.
  std::unique_ptr<Reading> reading_;
};

}  // namespace updater

#endif  // CORE_ARCHIVE_UNZIPPER_H_
