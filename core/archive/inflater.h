// Inflates an entry's raw deflate data: a small entry whole in one call, a large one as a stream
// through bounded buffers. The inflating libraries stay behind this class.
#ifndef CORE_ARCHIVE_INFLATER_H_
#define CORE_ARCHIVE_INFLATER_H_

#include <cstddef>
#include <memory>

namespace updater {

// What one step of a stream came to.
enum class InflateStep {
  kMore,     // wants more input or more room for output
  kEnded,    // the stream's last block is decoded and all of it delivered
  kDamaged,  // the data is not a valid deflate stream
};

class Inflater {
 public:
  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // False when the library's state could not be allocated; nothing else works then.
  bool valid() const;

  // Inflates the whole stream in `in` into `out`; true with its length in `produced` when the
  // stream ended within `outSize` bytes. Bytes after the stream's end are ignored.
  bool InflateWhole(const char* in, std::size_t inSize, char* out, std::size_t outSize,
                    std::size_t* produced);

  // Starts a new stream, forgetting any earlier one.
  void Begin();
  // Inflates from `*in` (`*inLeft` bytes) into `*out` (room for `*outLeft`), moving all four
  // past what was used. Call again with more input or more room while it says kMore.
  InflateStep Inflate(const char** in, std::size_t* inLeft, char** out, std::size_t* outLeft);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace updater

#endif  // CORE_ARCHIVE_INFLATER_H_
