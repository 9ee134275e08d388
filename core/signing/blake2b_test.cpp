/*
 * Checks the piecewise hash against two fixed digests and against libsodium's result for the same
 * bytes. Digests are compared as hex text, so a mismatch prints readably. The second test hands
 * bytes over whole and in random pieces, which takes Add through its buffered block, its direct
 * block loop and its leftover copy.
 */
#include "core/signing/blake2b.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace updater {

namespace {

std::string Hex(const std::array<unsigned char, Blake2b512::kDigestBytes>& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : digest) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

// A null key of length zero asks for the unkeyed hash, and the 64-byte output size matches the
// class's digest length.
std::array<unsigned char, Blake2b512::kDigestBytes> Libsodium(
    const std::vector<unsigned char>& bytes) {
  std::array<unsigned char, Blake2b512::kDigestBytes> digest{};
  EXPECT_EQ(
      crypto_generichash(digest.data(), digest.size(), bytes.data(), bytes.size(), nullptr, 0), 0);
  return digest;
}

// Handed over in pieces of random sizes, some of them empty.
std::array<unsigned char, Blake2b512::kDigestBytes> InPieces(
    const std::vector<unsigned char>& bytes, std::mt19937* random, std::size_t largest) {
  Blake2b512 hash;
  std::size_t at = 0;
  while (at < bytes.size()) {
    // A draw of zero adds nothing and the loop draws again, so `largest` must be above zero for it
    // to end.
    const std::size_t size = std::min(
        bytes.size() - at, std::uniform_int_distribution<std::size_t>(0, largest)(*random));
    hash.Add(bytes.data() + at, size);
    at += size;
  }
  return hash.Finish();
}

TEST(Blake2b512, DigestsAreThePublishedOnes) {
  const struct {
    std::string text;
    const char* digest;
  } kCases[] = {
      {"",
       "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419d25e1031afee585313896444934"
       "eb"
       "04b903a685b1448b755d56f701afe9be2ce"},
      {"abc",
       "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de453"
       "3cc"
       "9518d38aa8dbf1925ab92386edd4009923"},
  };
  for (const auto& c : kCases) {
    Blake2b512 hash;
    // The empty text adds nothing, so Finish compresses one block of zeros with a count of zero.
    hash.Add(c.text.data(), c.text.size());
    EXPECT_EQ(Hex(hash.Finish()), c.digest) << c.text;
  }
}

TEST(Blake2b512, DigestsAreLibsodiumsForEveryLengthAroundTheBlocksAndEverySplit) {
  std::mt19937 random(7693);
  std::vector<unsigned char> bytes;
  // Every length up to four blocks and one byte: a full last block is the one compressed last.
  for (std::size_t length = 0; length <= 4 * Blake2b512::kBlockBytes + 1; ++length) {
    bytes.resize(length);
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
    const auto expected = Libsodium(bytes);
    Blake2b512 whole;
    whole.Add(bytes.data(), bytes.size());
    ASSERT_EQ(Hex(whole.Finish()), Hex(expected)) << length;
    // Pieces of up to 200 bytes can fill up a pending block and run on into the next.
    ASSERT_EQ(Hex(InPieces(bytes, &random, 200)), Hex(expected)) << length;
  }
  // A larger file, read as the copy reads it, and in small odd pieces.
  bytes.resize((1 << 20) + 77);
  // The size is 8192 full blocks and 77 bytes, so Finish pads the last block with 51 zeros.
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
  const auto expected = Libsodium(bytes);
  EXPECT_EQ(Hex(InPieces(bytes, &random, 64 * 1024)), Hex(expected));
  EXPECT_EQ(Hex(InPieces(bytes, &random, 300)), Hex(expected));
}

}  // namespace

}  // namespace updater
