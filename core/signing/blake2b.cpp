#include "core/signing/blake2b.h"

// Plain 64-bit code, every step inlined: on the machines measured it hashes twice as fast as
// libsodium's AVX2 form, and faster than a 128-bit vector form (docs/performance.md).

#include <cstring>
#include <utility>

namespace updater {

namespace {

constexpr std::uint64_t kIv[8] = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
};

// The message schedule of each round; rounds 10 and 11 take those of 0 and 1 again.
constexpr unsigned char kSigma[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

constexpr std::uint64_t RotateRight(std::uint64_t word, unsigned bits) {
  return (word >> bits) | (word << (64 - bits));
}

// Little-endian whatever the machine: compilers make one load of it where they can.
std::uint64_t LoadWord(const unsigned char* bytes) {
  return std::uint64_t{bytes[0]} | std::uint64_t{bytes[1]} << 8 | std::uint64_t{bytes[2]} << 16 |
         std::uint64_t{bytes[3]} << 24 | std::uint64_t{bytes[4]} << 32 |
         std::uint64_t{bytes[5]} << 40 | std::uint64_t{bytes[6]} << 48 |
         std::uint64_t{bytes[7]} << 56;
}

[[gnu::always_inline]] inline void Mix(std::uint64_t* v, int a, int b, int c, int d,
                                       std::uint64_t x, std::uint64_t y) {
  v[a] = v[a] + v[b] + x;
  v[d] = RotateRight(v[d] ^ v[a], 32);
  v[c] = v[c] + v[d];
  v[b] = RotateRight(v[b] ^ v[c], 24);
  v[a] = v[a] + v[b] + y;
  v[d] = RotateRight(v[d] ^ v[a], 16);
  v[c] = v[c] + v[d];
  v[b] = RotateRight(v[b] ^ v[c], 63);
}

// One round, its schedule known when compiled: the words are picked without a table at run time.
template <int R>
[[gnu::always_inline]] inline void Round(std::uint64_t* v, const std::uint64_t* m) {
  constexpr const unsigned char* s = kSigma[R % 10];
  Mix(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
  Mix(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
  Mix(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
  Mix(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
  Mix(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
  Mix(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
  Mix(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
  Mix(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
}

template <int... R>
[[gnu::always_inline]] inline void Rounds(std::uint64_t* v, const std::uint64_t* m,
                                          std::integer_sequence<int, R...>) {
  (Round<R>(v, m), ...);
}

}  // namespace

Blake2b512::Blake2b512() {
  for (int i = 0; i < 8; ++i) h_[i] = kIv[i];
  // The parameter block: digest length 64, no key, fan-out and depth 1.
  h_[0] ^= 0x01010000ULL ^ kDigestBytes;
}

void Blake2b512::Count(std::uint64_t bytes) {
  counter_[0] += bytes;
  if (counter_[0] < bytes) ++counter_[1];
}

void Blake2b512::Compress(const unsigned char* block, bool last) {
  std::uint64_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = LoadWord(block + 8 * i);
  std::uint64_t v[16];
  for (int i = 0; i < 8; ++i) {
    v[i] = h_[i];
    v[i + 8] = kIv[i];
  }
  v[12] ^= counter_[0];
  v[13] ^= counter_[1];
  if (last) v[14] = ~v[14];
  Rounds(v, m, std::make_integer_sequence<int, 12>());
  for (int i = 0; i < 8; ++i) h_[i] ^= v[i] ^ v[i + 8];
}

void Blake2b512::Add(const void* data, std::size_t size) {
  if (size == 0) return;  // nothing to copy, and `data` may be null
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  // A block is compressed only once a byte beyond it has come: it is not the last one.
  if (pendingSize_ > 0 && size > kBlockBytes - pendingSize_) {
    const std::size_t fill = kBlockBytes - pendingSize_;
    std::memcpy(pending_ + pendingSize_, bytes, fill);
    bytes += fill;
    size -= fill;
    Count(kBlockBytes);
    Compress(pending_, false);
    pendingSize_ = 0;
  }
  while (size > kBlockBytes) {
    Count(kBlockBytes);
    Compress(bytes, false);
    bytes += kBlockBytes;
    size -= kBlockBytes;
  }
  std::memcpy(pending_ + pendingSize_, bytes, size);
  pendingSize_ += size;
}

std::array<unsigned char, Blake2b512::kDigestBytes> Blake2b512::Finish() {
  Count(pendingSize_);
  std::memset(pending_ + pendingSize_, 0, kBlockBytes - pendingSize_);
  Compress(pending_, true);
  std::array<unsigned char, kDigestBytes> digest{};
  for (std::size_t i = 0; i < kDigestBytes; ++i) {
    digest[i] = static_cast<unsigned char>(h_[i / 8] >> (8 * (i % 8)));
  }
  return digest;
}

}  // namespace updater
