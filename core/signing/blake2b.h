// BLAKE2b as RFC 7693 defines it, unkeyed, with its longest digest (64 bytes): the hash of a
// minisign prehashed signature.
#ifndef CORE_SIGNING_BLAKE2B_H_
#define CORE_SIGNING_BLAKE2B_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace updater {

// BLAKE2b-512 of bytes handed over piece by piece; the digest does not depend on the pieces.
class Blake2b512 {
 public:
  static constexpr std::size_t kDigestBytes = 64;
  static constexpr std::size_t kBlockBytes = 128;

  Blake2b512();

  void Add(const void* data, std::size_t size);
  // The digest of every byte added; the state is then spent.
  std::array<unsigned char, kDigestBytes> Finish();

 private:
  // Adds `bytes` to the counter, carrying into its high word.
  void Count(std::uint64_t bytes);
  void Compress(const unsigned char* block, bool last);

  std::uint64_t h_[8];
  // Bytes compressed so far, as the 128-bit counter the compression takes.
  std::uint64_t counter_[2] = {0, 0};
  // The block not compressed yet: the last one is compressed differently, and only Finish
  // knows which one that is.
  unsigned char pending_[kBlockBytes];
  std::size_t pendingSize_ = 0;
};

}  // namespace updater

#endif  // CORE_SIGNING_BLAKE2B_H_
