// libFuzzer target: any bytes as a patch, applied to a base made from a fixed rule (as long as
// the header asks, up to 64 KiB). A broken rule of the applier traps, so that libFuzzer keeps
// the input as a crash: a base read outside the base, more output than the header states,
// output for a patch refused at its header, a success whose result is not the stated one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/delta/memory_streams.h"
#include "core/delta/patch_applier.h"

namespace updater {

namespace {

constexpr std::uint64_t kLargestBase = 64 * 1024;

// The base's bytes (fuzz/make_patch_corpus.py makes its seeds against the same rule).
std::string MakeBase(std::uint64_t size) {
  std::string base(static_cast<std::size_t>(size), '\0');
  for (std::size_t i = 0; i < base.size(); ++i) {
    base[i] = static_cast<char>((i * 131 + (i >> 8)) & 0xFF);
  }
  return base;
}

void Require(bool rule) {
  if (!rule) std::abort();
}

class CheckedBase : public PatchBase {
 public:
  explicit CheckedBase(const std::string& bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(std::uint64_t offset, unsigned char* data, std::size_t size) override {
    Require(offset <= bytes_.size() && size <= bytes_.size() - offset);
    std::memcpy(data, bytes_.data() + offset, size);
    return true;
  }

 private:
  const std::string& bytes_;
};

class CheckedOutput : public PatchOutput {
 public:
  bool Write(const unsigned char* data, std::size_t size) override {
    Require(size > 0);
    bytes.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  std::string bytes;
};

// Applies one input and checks the rules.
void ApplyInput(const std::uint8_t* data, std::size_t size) {
  const std::string patch(reinterpret_cast<const char*>(data), size);
  std::uint64_t base_size = 4096;
  if (size >= kPatchHeaderSize) {
    const PatchHeader header = DecodePatchHeader(data);
    if (header.base_size <= kLargestBase) base_size = header.base_size;
  }
  const std::string base = MakeBase(base_size);
  CheckedBase reader(base);
  CheckedOutput output;
  // Pieces of an odd size, so that records and data straddle reads.
  MemoryPatchInput input(patch, 1000);
  const PatchOutcome outcome = ApplyPatch(input, reader, output);

  Require(outcome.written == output.bytes.size());
  if (size < kPatchHeaderSize) Require(output.bytes.empty());
  switch (outcome.error) {
    case PatchError::kNotAPatch:
    case PatchError::kUnsupportedVersion:
    case PatchError::kUnknownFlags:
    case PatchError::kBaseSizeDiffers:
    case PatchError::kNotTheExpectedPatch:
      Require(output.bytes.empty());
      break;
    default:
      if (size >= kPatchHeaderSize) Require(output.bytes.size() <= outcome.header.result_size);
      break;
  }
  if (outcome.error == PatchError::kNone || outcome.error == PatchError::kResultDigestDiffers) {
    Require(output.bytes.size() == outcome.header.result_size);
    Sha256Stream hash;
    Sha256Bytes digest{};
    Require(hash.Update(reinterpret_cast<const unsigned char*>(output.bytes.data()),
                        output.bytes.size()) &&
            hash.Finish(&digest));
    Require(digest == outcome.result_sha256);
    Require((outcome.error == PatchError::kNone) == (digest == outcome.header.result_sha256));
  }
}

}  // namespace

}  // namespace updater

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  updater::ApplyInput(data, size);
  return 0;
}
