#include "pack/patch_writer.h"

#include <algorithm>

namespace updater {

bool PatchWriter::WriteHeader(const PatchHeader& header) {
  unsigned char raw[kPatchHeaderSize];
  EncodePatchHeader(header, raw);
  return sink_.Write(raw, sizeof raw);
}

namespace {

void AppendNumber(std::uint64_t value, std::vector<unsigned char>* out) {
  while (value >= 0x80) {
    out->push_back(static_cast<unsigned char>(value | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<unsigned char>(value));
}

}  // namespace

bool PatchWriter::WriteRecord(const PatchRecord& record, const unsigned char* base,
                              const unsigned char* result) {
  unsigned char raw[kPatchRecordSize];
  EncodePatchRecord(record, raw);
  if (!sink_.Write(raw, sizeof raw)) return false;
  // Diff runs: the bytes the base already has, then the bytes that differ, as differences.
  constexpr std::size_t kFlushAt = 64 * 1024;
  chunk_.clear();
  for (std::uint64_t i = 0; i < record.diff_length;) {
    const std::uint64_t same_from = i;
    while (i < record.diff_length && result[i] == base[i]) ++i;
    const std::uint64_t changed_from = i;
    while (i < record.diff_length && result[i] != base[i]) ++i;
    AppendNumber(changed_from - same_from, &chunk_);
    AppendNumber(i - changed_from, &chunk_);
    for (std::uint64_t j = changed_from; j < i; ++j) {
      chunk_.push_back(static_cast<unsigned char>(result[j] - base[j]));
    }
    if (chunk_.size() >= kFlushAt) {
      if (!sink_.Write(chunk_.data(), chunk_.size())) return false;
      chunk_.clear();
    }
  }
  if (!chunk_.empty() && !sink_.Write(chunk_.data(), chunk_.size())) return false;
  return record.extra_length == 0 ||
         sink_.Write(result + record.diff_length, static_cast<std::size_t>(record.extra_length));
}

}  // namespace updater
