// Bytes for the tests of patches: random ones from a seed, and their SHA-256.
#ifndef TESTS_TEST_SUPPORT_TEST_BYTES_H_
#define TESTS_TEST_SUPPORT_TEST_BYTES_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>

#include "core/release/file_sha256.h"

namespace updater {

// `size` bytes drawn from a generator seeded with `seed`: the same bytes on every run.
inline std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// The SHA-256 of `bytes`; a hash that fails fails the test.
inline Sha256Bytes DigestOf(const std::string& bytes) {
  Sha256Stream hash;
  Sha256Bytes digest{};
  EXPECT_TRUE(hash.Update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  EXPECT_TRUE(hash.Finish(&digest));
  return digest;
}

}  // namespace updater

#endif  // TESTS_TEST_SUPPORT_TEST_BYTES_H_
