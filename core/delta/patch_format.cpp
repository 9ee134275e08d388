#include "core/delta/patch_format.h"

#include <cstring>

namespace updater {

namespace {

void PutLittle(std::uint64_t value, std::size_t width, unsigned char* out) {
  for (std::size_t i = 0; i < width; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t GetLittle(const unsigned char* in, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  return value;
}

}  // namespace

void EncodePatchHeader(const PatchHeader& header, unsigned char out[kPatchHeaderSize]) {
  std::memcpy(out, kPatchMagic, 8);
  PutLittle(header.version, 4, out + 8);
  PutLittle(header.flags, 4, out + 12);
  PutLittle(header.base_size, 8, out + 16);
  PutLittle(header.result_size, 8, out + 24);
  std::memcpy(out + 32, header.base_sha256.data(), 32);
  std::memcpy(out + 64, header.result_sha256.data(), 32);
}

PatchHeader DecodePatchHeader(const unsigned char in[kPatchHeaderSize]) {
  PatchHeader header;
  header.version = static_cast<std::uint32_t>(GetLittle(in + 8, 4));
  header.flags = static_cast<std::uint32_t>(GetLittle(in + 12, 4));
  header.base_size = GetLittle(in + 16, 8);
  header.result_size = GetLittle(in + 24, 8);
  std::memcpy(header.base_sha256.data(), in + 32, 32);
  std::memcpy(header.result_sha256.data(), in + 64, 32);
  return header;
}

bool PatchHasMagic(const unsigned char in[kPatchHeaderSize]) {
  return std::memcmp(in, kPatchMagic, 8) == 0;
}

void EncodePatchRecord(const PatchRecord& record, unsigned char out[kPatchRecordSize]) {
  PutLittle(record.diff_length, 8, out);
  PutLittle(record.extra_length, 8, out + 8);
  PutLittle(static_cast<std::uint64_t>(record.base_seek), 8, out + 16);
}

PatchRecord DecodePatchRecord(const unsigned char in[kPatchRecordSize]) {
  PatchRecord record;
  record.diff_length = GetLittle(in, 8);
  record.extra_length = GetLittle(in + 8, 8);
  // Two's complement, as the writer stores it; the conversion is defined for every value.
  const std::uint64_t seek = GetLittle(in + 16, 8);
  record.base_seek = seek <= static_cast<std::uint64_t>(INT64_MAX)
                         ? static_cast<std::int64_t>(seek)
                         : -static_cast<std::int64_t>(~seek) - 1;
  return record;
}

std::uint64_t MaxPatchBytes(std::uint64_t result_size) {
  constexpr std::uint64_t kSlack = 1u << 20;
  return result_size > (UINT64_MAX - kSlack) / 4 ? UINT64_MAX : 4 * result_size + kSlack;
}

}  // namespace updater
