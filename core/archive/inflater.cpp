#include "core/archive/inflater.h"

#include <cstdint>
#include <new>

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

namespace updater {

struct Inflater::State {
  ~State() {
    if (whole != nullptr) libdeflate_free_decompressor(whole);
  }

  // libdeflate for whole entries: the fastest on a buffer it sees all at once, but it keeps no
  // state between calls. ISA-L for streams: nearly as fast, and it keeps the window itself.
  libdeflate_decompressor* whole = nullptr;
  inflate_state stream;
};

Inflater::Inflater() : state_(new (std::nothrow) State) {
  if (state_ == nullptr) return;
  state_->whole = libdeflate_alloc_decompressor();
  if (state_->whole == nullptr) state_.reset();
}

Inflater::~Inflater() = default;

bool Inflater::valid() const { return state_ != nullptr; }

bool Inflater::InflateWhole(const char* in, std::size_t inSize, char* out, std::size_t outSize,
                            std::size_t* produced) {
  *produced = 0;
  if (!valid()) return false;
  return libdeflate_deflate_decompress(state_->whole, in, inSize, out, outSize, produced) ==
         LIBDEFLATE_SUCCESS;
}

void Inflater::Begin() {
  if (!valid()) return;
  isal_inflate_init(&state_->stream);
  state_->stream.crc_flag = ISAL_DEFLATE;
}

InflateStep Inflater::Inflate(const char** in, std::size_t* inLeft, char** out,
                              std::size_t* outLeft) {
  if (!valid()) return InflateStep::kDamaged;
  inflate_state& stream = state_->stream;
  // The library counts in 32 bits; the callers' buffers are far smaller than that.
  stream.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(*in));
  stream.avail_in = static_cast<std::uint32_t>(*inLeft);
  stream.next_out = reinterpret_cast<std::uint8_t*>(*out);
  stream.avail_out = static_cast<std::uint32_t>(*outLeft);
  const int result = isal_inflate(&stream);
  const std::size_t used = *inLeft - stream.avail_in;
  const std::size_t made = *outLeft - stream.avail_out;
  *in += used;
  *inLeft -= used;
  *out += made;
  *outLeft -= made;
  if (result < 0) return InflateStep::kDamaged;
  return stream.block_state == ISAL_BLOCK_FINISH ? InflateStep::kEnded : InflateStep::kMore;
}

}  // namespace updater
