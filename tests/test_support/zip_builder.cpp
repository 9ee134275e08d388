/*
 * Writes zip records field by field without checking that they agree, so that tests can have
 * damaged or odd archives. For each entry BuildZip appends a local header, the name and the data
 * to the archive while collecting the matching central directory record in a second string; that
 * directory and the end record follow the last entry. Sizes and offsets are 32-bit, and no zip64
 * records are written.
 */
#include "test_support/zip_builder.h"

#include <zlib.h>

namespace updater {

namespace {

void Put16(std::string* out, std::uint32_t value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string* out, std::uint32_t value) {
  // Low half first, as zip is little-endian: 0x04034B50 comes out as the bytes 50 4B 03 04.
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// `data` as one raw deflate stream, at zlib's default level.
std::string Deflate(const std::string& data) {
  z_stream stream{};
  // Negative window bits give a raw stream without zlib's header and trailer, the form that zip
  // method 8 holds.
  if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // deflateBound covers the worst case, so the single Z_FINISH call below has room to complete the
  // stream.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  (void)deflateEnd(&stream);  // the stream is finished; nothing is left to free but its state
  return result == Z_STREAM_END ? out : std::string();
}

}  // namespace

std::string BuildZip(const std::vector<ZipEntry>& entries) {
  std::string archive;
  std::string directory;
  for (const ZipEntry& entry : entries) {
    // Taken over the original data before any damage, so bytes cut or flipped below are not
    // reflected in it.
    const std::uint32_t crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                                         static_cast<uInt>(entry.data.size()))) ^
        entry.crcFlip;
    const std::uint32_t size = static_cast<std::uint32_t>(entry.data.size());
    // Taken before the local header is appended, since the directory record must point at that
    // header's first byte.
    const std::uint32_t offset = static_cast<std::uint32_t>(archive.size());
    std::string written = entry.deflated ? Deflate(entry.data) : entry.data;
    if (entry.keptBytes < written.size()) written.resize(entry.keptBytes);
    // Tested against the length after cutting: with keptBytes 3, a flippedByte of 5 changes
    // nothing. The default npos switches either damage off.
    if (entry.flippedByte < written.size()) written[entry.flippedByte] ^= '\xFF';
    const std::uint32_t writtenSize = static_cast<std::uint32_t>(written.size());
    const std::uint32_t method = entry.deflated ? 8 : entry.method;

    Put32(&archive, 0x04034B50);
    Put16(&archive, 20);
    Put16(&archive, entry.flag);
    Put16(&archive, method);
    Put32(&archive, entry.dosDateTime);
    Put32(&archive, crc);
    Put32(&archive, writtenSize);
    Put32(&archive, size);
    Put16(&archive, static_cast<std::uint32_t>(entry.name.size()));
    Put16(&archive, 0);
    archive += entry.name;
    archive += written;

    Put32(&directory, 0x02014B50);
    Put16(&directory, 20);
    Put16(&directory, 20);
    Put16(&directory, entry.flag);
    Put16(&directory, method);
    Put32(&directory, entry.dosDateTime);
    Put32(&directory, crc);
    Put32(&directory, writtenSize);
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
