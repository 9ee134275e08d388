// A patch's base read from a file on disk by seeks, in bounded memory.
#ifndef CORE_DELTA_FILE_PATCH_BASE_H_
#define CORE_DELTA_FILE_PATCH_BASE_H_

#include <cstdint>
#include <string>

#include "core/delta/patch_streams.h"
#include "core/os/files.h"

namespace updater {

class FilePatchBase final : public PatchBase {
 public:
  // Opens the file at `path`; valid() says whether it could be opened and measured.
  explicit FilePatchBase(const std::wstring& path);

  bool valid() const { return valid_; }
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, unsigned char* data, std::size_t size) override;

 private:
  NativeHandle file_;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;  // where the next read starts without a seek
  bool valid_ = false;
};

}  // namespace updater

#endif  // CORE_DELTA_FILE_PATCH_BASE_H_
