/*
 * Turns patch headers, numbers and seeks into bytes and back, and bounds a patch's length. Header
 * fields have fixed offsets and are written byte by byte, so the layout does not depend on the
 * machine's byte order. Seeks are first mapped to unsigned numbers, which then take the stream's
 * variable-length form.
 */
#include "core/delta/patch_format.h"

#include <cstring>

namespace updater {

namespace {

void PutLittle(std::uint64_t value, std::size_t width, unsigned char* out) {
  for (std::size_t i = 0; i < width; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t GetLittle(const unsigned char* in, std::size_t width) {
  std::uint64_t value = 0;
  // Widened before the shift: a byte promotes to int, which cannot be shifted by 32 or more.
  for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  return value;
}

}  // namespace

void EncodePatchHeader(const PatchHeader& header, unsigned char out[kPatchHeaderSize]) {
  // The offsets here and in DecodePatchHeader must change together; the last digest ends at 64 +
  // 32 = 96, kPatchHeaderSize.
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

std::size_t EncodePatchNumber(std::uint64_t value, unsigned char out[kPatchNumberMaxSize]) {
  std::size_t size = 0;
  while (value >= 0x80) {
    out[size++] = static_cast<unsigned char>(value | 0x80);
    value >>= 7;
  }
  out[size++] = static_cast<unsigned char>(value);
  return size;
}

bool DecodePatchNumber(const unsigned char** at, const unsigned char* end, std::uint64_t* value) {
  std::uint64_t number = 0;
  const unsigned char* next = *at;
  for (unsigned shift = 0; shift < 7 * kPatchNumberMaxSize; shift += 7) {
    // A failure leaves *at and *value as they were, since both are set only once the number is
    // complete.
    if (next == end) return false;
    const unsigned char byte = *next++;
    // The tenth byte holds bit 63 only.
    if (shift == 63 && byte > 1) return false;
    number |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) {
      *at = next;
      *value = number;
      return true;
    }
  }
  return false;
}

std::uint64_t EncodePatchSeek(std::int64_t seek) {
  // Unsigned arithmetic throughout: defined for INT64_MIN too.
  const std::uint64_t bits = static_cast<std::uint64_t>(seek);
  // -5 becomes 9 and 5 becomes 10: the lowest bit holds the sign.
  return seek < 0 ? ~(bits << 1) : bits << 1;
}

std::int64_t DecodePatchSeek(std::uint64_t number) {
  const std::uint64_t magnitude = number >> 1;  // at most INT64_MAX
  // Negated before 1 is taken off, so UINT64_MAX gives INT64_MIN without overflow.
  return (number & 1) != 0 ? -static_cast<std::int64_t>(magnitude) - 1
                           : static_cast<std::int64_t>(magnitude);
}

std::uint64_t MaxPatchBytes(std::uint64_t result_size) {
  constexpr std::uint64_t kSlack = 1u << 20;
  // Compared by division, so that 4 * result_size + kSlack cannot wrap; larger results get
  // UINT64_MAX.
  return result_size > (UINT64_MAX - kSlack) / 4 ? UINT64_MAX : 4 * result_size + kSlack;
}

}  // namespace updater
