// The CRC-32 a zip entry's record carries for its data.
#ifndef CORE_ARCHIVE_CRC32_H_
#define CORE_ARCHIVE_CRC32_H_

#include <cstddef>
#include <cstdint>

namespace updater {

// The CRC-32 of `size` more bytes after data whose CRC-32 was `crc` (0 before the first byte).
std::uint32_t Crc32(std::uint32_t crc, const char* bytes, std::size_t size);

}  // namespace updater

#endif  // CORE_ARCHIVE_CRC32_H_
