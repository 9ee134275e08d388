// Description of the archive entry on which an open archive is positioned.
#ifndef CORE_ARCHIVE_UNZIP_ENTRY_INFO_H_
#define CORE_ARCHIVE_UNZIP_ENTRY_INFO_H_

#include <cstdint>

#include "core/support/file_time.h"

namespace updater {

// Longest stored entry name accepted, in bytes; a longer one is refused, never cut.
constexpr std::uint32_t kMaxEntryNameBytes = 259;
// Longest entry comment kept, in bytes; a longer one is cut.
constexpr std::uint32_t kMaxEntryCommentBytes = 254;

struct UnzipEntryInfo {
  // Name as stored, decoded from UTF-8, with "/" and "\" both turned into kPathSeparator.
  wchar_t fileName[kMaxEntryNameBytes + 2];
  wchar_t comment[kMaxEntryCommentBytes + 3];
  std::uint32_t version;
  std::uint32_t versionNeeded;
  std::uint32_t flag;
  std::uint32_t compressionMethod;
  DosDateTime dosDate;
  std::uint32_t crc;
  // Low 32 bits of the library's 64-bit sizes.
  std::uint32_t compressedSize;
  std::uint32_t uncompressedSize;
  std::uint32_t internalAttributes;
  std::uint32_t externalAttributes;
  // Bit 0x10 of externalAttributes (the MS-DOS folder attribute); nothing else decides it.
  bool isFolder;
};

}  // namespace updater

#endif  // CORE_ARCHIVE_UNZIP_ENTRY_INFO_H_
