#include "core/archive/crc32.h"

#include <isa-l/crc.h>

namespace updater {

std::uint32_t Crc32(std::uint32_t crc, const char* bytes, std::size_t size) {
  // ISA-L picks its fastest code for this processor when first called.
  return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(bytes),
                         static_cast<std::uint64_t>(size));
}

}  // namespace updater
