// Patch streams over memory, and an output that keeps nothing: for the check, which applies a
// patch to learn what it makes, and for tests.
#ifndef CORE_DELTA_MEMORY_STREAMS_H_
#define CORE_DELTA_MEMORY_STREAMS_H_

#include <algorithm>
#include <cstring>
#include <string>

#include "core/delta/patch_streams.h"

namespace updater {

// A patch held in memory, read in pieces of at most `piece` bytes.
class MemoryPatchInput : public PatchInput {
 public:
  explicit MemoryPatchInput(const std::string& bytes, std::size_t piece = 1 << 16)
      : bytes_(bytes), piece_(piece) {}
  bool Read(unsigned char* data, std::size_t capacity, std::size_t* got) override {
    *got = std::min({capacity, piece_, bytes_.size() - offset_});
    std::memcpy(data, bytes_.data() + offset_, *got);
    offset_ += *got;
    return true;
  }

 private:
  const std::string& bytes_;
  std::size_t piece_;
  std::size_t offset_ = 0;
};

// A base held in memory.
class MemoryPatchBase : public PatchBase {
 public:
  explicit MemoryPatchBase(const std::string& bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(std::uint64_t offset, unsigned char* data, std::size_t size) override {
    if (offset > bytes_.size() || size > bytes_.size() - offset) return false;
    std::memcpy(data, bytes_.data() + offset, size);
    return true;
  }

 private:
  const std::string& bytes_;
};

// The result appended to a string.
class StringPatchOutput : public PatchOutput {
 public:
  bool Write(const unsigned char* data, std::size_t size) override {
    bytes.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  std::string bytes;
};

// The result counted and dropped.
class DiscardingPatchOutput : public PatchOutput {
 public:
  bool Write(const unsigned char*, std::size_t size) override {
    written += size;
    return true;
  }
  std::uint64_t written = 0;
};

}  // namespace updater

#endif  // CORE_DELTA_MEMORY_STREAMS_H_
