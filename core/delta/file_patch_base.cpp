/*
 * Serves reads at any offset of one open file, tracking its position so consecutive reads skip the
 * seek.
 */
#include "core/delta/file_patch_base.h"

namespace updater {

FilePatchBase::FilePatchBase(const std::wstring& path) : file_(OpenFileForReading(path.c_str())) {
  valid_ = file_.valid() && SizeOfFile(file_, &size_);
}

bool FilePatchBase::ReadAt(std::uint64_t offset, unsigned char* data, std::size_t size) {
  // Subtracting only after the offset check keeps this from wrapping: size_ 10, offset 5, size 6
  // gives 6 > 5.
  if (!valid_ || offset > size_ || size > size_ - offset) return false;
  // Most reads follow the one before: a seek only where the patch jumps.
  if (offset != position_) {
    std::int64_t at = 0;
    if (!SeekFile(file_, static_cast<std::int64_t>(offset), SeekOrigin::kBegin, &at)) return false;
    position_ = offset;
  }
  std::size_t done = 0;
  while (done < size) {
    std::size_t got = 0;
    // Short reads are continued; zero bytes would loop forever.
    if (!ReadFromFile(file_, data + done, size - done, &got) || got == 0) return false;
    done += got;
    position_ += got;
  }
  return true;
}

}  // namespace updater
