#include "test_support/zip_builder.h"

#include <zlib.h>

namespace updater {

namespace {

void Put16(std::string* out, std::uint32_t value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string* out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

}  // namespace

std::string BuildZip(const std::vector<ZipEntry>& entries) {
  std::string archive;
  std::string directory;
  for (const ZipEntry& entry : entries) {
    const std::uint32_t crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                                         static_cast<uInt>(entry.data.size())));
    const std::uint32_t size = static_cast<std::uint32_t>(entry.data.size());
    const std::uint32_t offset = static_cast<std::uint32_t>(archive.size());

    Put32(&archive, 0x04034B50);
    Put16(&archive, 20);
    Put16(&archive, entry.flag);
    Put16(&archive, entry.method);
    Put32(&archive, entry.dosDateTime);
    Put32(&archive, crc);
    Put32(&archive, size);
    Put32(&archive, size);
    Put16(&archive, static_cast<std::uint32_t>(entry.name.size()));
    Put16(&archive, 0);
    archive += entry.name;
    archive += entry.data;

    Put32(&directory, 0x02014B50);
    Put16(&directory, 20);
    Put16(&directory, 20);
    Put16(&directory, entry.flag);
    Put16(&directory, entry.method);
    Put32(&directory, entry.dosDateTime);
    Put32(&directory, crc);
    Put32(&directory, size);
    Put32(&directory, size);
    Put16(&directory, static_cast<std::uint32_t>(entry.name.size()));
    Put16(&directory, 0);
    Put16(&directory, static_cast<std::uint32_t>(entry.comment.size()));
    Put16(&directory, 0);
    Put16(&directory, 0);
    Put32(&directory, entry.externalAttributes);
    Put32(&directory, offset);
    directory += entry.name;
    directory += entry.comment;
  }
  const std::uint32_t directoryOffset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  Put32(&archive, 0x06054B50);
  Put16(&archive, 0);
  Put16(&archive, 0);
  Put16(&archive, static_cast<std::uint32_t>(entries.size()));
  Put16(&archive, static_cast<std::uint32_t>(entries.size()));
  Put32(&archive, static_cast<std::uint32_t>(directory.size()));
  Put32(&archive, directoryOffset);
  Put16(&archive, 0);
  return archive;
}

}  // namespace updater
