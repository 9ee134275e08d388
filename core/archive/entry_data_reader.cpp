#include "core/archive/entry_data_reader.h"

#include <algorithm>
#include <cstring>

namespace updater {

EntryDataReader::EntryDataReader(Unzipper* archive, std::uint64_t size)
    : archive_(archive), valid_(archive->OpenEntryData(size)) {}

bool EntryDataReader::NextPiece() {
  left_ = 0;
  if (!archive_->ReadEntryPiece(&piece_, &left_)) {
    valid_ = false;
    return false;
  }
  ended_ = left_ == 0;
  return true;
}

bool EntryDataReader::Read(char* into, std::size_t capacity, std::size_t* got) {
  *got = 0;
  if (!valid_) return false;
  if (left_ == 0 && !ended_ && !NextPiece()) return false;
  *got = std::min(capacity, left_);
  if (*got == 0) return true;  // at the end there is no piece to copy from
  std::memcpy(into, piece_, *got);
  piece_ += *got;
  left_ -= *got;
  read_ += *got;
  return true;
}

bool EntryDataReader::ReadToEnd() {
  if (!valid_) return false;
  read_ += left_;
  while (!ended_) {
    if (!NextPiece()) return false;
    read_ += left_;
  }
  left_ = 0;
  return true;
}

}  // namespace updater
