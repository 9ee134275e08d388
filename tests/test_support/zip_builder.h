// Builds small zip archives in memory, for tests that need an archive of exact shape.
#ifndef TESTS_TEST_SUPPORT_ZIP_BUILDER_H_
#define TESTS_TEST_SUPPORT_ZIP_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace updater {

struct ZipEntry {
  std::string name;
  std::string data;
  std::uint32_t externalAttributes = 0;
  std::uint32_t dosDateTime = 0x5A6E53D6u;
  std::string comment;
  // Written into the headers as they are; the data stays stored either way.
  std::uint32_t method = 0;
  std::uint32_t flag = 0;
  // The data written deflated (and method 8 in the headers) rather than stored.
  bool deflated = false;
  // Damage, applied to the bytes written for the data: only the first `keptBytes` of them are
  // written (and counted in the headers), one byte at `flippedByte` is inverted, and the CRC-32
  // the headers carry is XORed with `crcFlip`.
  std::size_t keptBytes = std::string::npos;
  std::size_t flippedByte = std::string::npos;
  std::uint32_t crcFlip = 0;
};

// The bytes of a zip archive holding `entries` in this order.
std::string BuildZip(const std::vector<ZipEntry>& entries);

}  // namespace updater

#endif  // TESTS_TEST_SUPPORT_ZIP_BUILDER_H_
