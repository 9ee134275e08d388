// An entry's data pulled in order into the caller's buffers, whatever their size: the unzipper's
// pieces copied out, the entry's size and CRC-32 checked at its end.
#ifndef CORE_ARCHIVE_ENTRY_DATA_READER_H_
#define CORE_ARCHIVE_ENTRY_DATA_READER_H_

#include <cstddef>
#include <cstdint>

#include "core/archive/unzipper.h"

namespace updater {

class EntryDataReader {
 public:
  // Opens the data of `archive`'s current entry, expected to be `size` bytes; valid() says
  // whether it could be opened. `archive` must outlive the reader and stay on that entry.
  EntryDataReader(Unzipper* archive, std::uint64_t size);
  EntryDataReader(const EntryDataReader&) = delete;
  EntryDataReader& operator=(const EntryDataReader&) = delete;

  bool valid() const { return valid_; }
  // Up to `capacity` (at least 1) next bytes into `into`, their count in `*got`: 0 only at the
  // end, once exactly the expected bytes came and matched the entry's CRC-32. False when the
  // data cannot be opened, breaks off, is damaged, goes past the expected size or fails that
  // check.
  bool Read(char* into, std::size_t capacity, std::size_t* got);
  // Reads what is left unseen: true once the data ended whole and sound.
  bool ReadToEnd();
  // The bytes taken so far.
  std::uint64_t read() const { return read_; }

 private:
  // Takes the unzipper's next piece; false when it fails.
  bool NextPiece();

  Unzipper* archive_;
  const char* piece_ = nullptr;
  std::size_t left_ = 0;
  std::uint64_t read_ = 0;
  bool valid_ = false;
  bool ended_ = false;
};

}  // namespace updater

#endif  // CORE_ARCHIVE_ENTRY_DATA_READER_H_
