#include "pack/patch_writer.h"

#include <algorithm>

namespace updater {

bool PatchWriter::WriteHeader(const PatchHeader& header) {
  unsigned char raw[kPatchHeaderSize];
  EncodePatchHeader(header, raw);
  return sink_.Write(raw, sizeof raw);
}

bool PatchWriter::WriteRecord(const PatchRecord& record, const unsigned char* base,
                              const unsigned char* result) {
  unsigned char raw[kPatchRecordSize];
  EncodePatchRecord(record, raw);
  if (!sink_.Write(raw, sizeof raw)) return false;
  constexpr std::size_t kChunk = 64 * 1024;
  chunk_.resize(kChunk);
  for (std::uint64_t done = 0; done < record.diff_length;) {
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, record.diff_length - done));
    for (std::size_t i = 0; i < take; ++i) {
      chunk_[i] = static_cast<unsigned char>(result[done + i] - base[done + i]);
    }
    if (!sink_.Write(chunk_.data(), take)) return false;
    done += take;
  }
  return record.extra_length == 0 ||
         sink_.Write(result + record.diff_length, static_cast<std::size_t>(record.extra_length));
}

}  // namespace updater
