// Makes and applies patches as updater-pack and the updater do, on files, for scripts/bench:
//   delta_tool make BASE RESULT PATCH    the patch, raw-deflated as updater-pack's entry holds it
//   delta_tool apply BASE PATCH RESULT   inflated as it is read, the base read by seeks
//   delta_tool inflate PACKED RESULT     a whole file's raw deflate written out, for comparison
// Prints the applier's error name on failure; exits 0 on success, 1 on failure, 2 on misuse.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/delta/memory_streams.h"
#include "core/delta/patch_applier.h"
#include "core/os/files.h"
#include "core/support/utf8.h"
#include "pack/binary_diff.h"
#include "pack/patch_deflate.h"

using namespace updater;

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Appends to `bytes` without clearing it, so pass an empty string. A read of zero bytes is the end
// of the file; after a failure `bytes` may hold a part.
bool ReadWhole(const std::wstring& path, std::string* bytes) {
  NativeHandle file = OpenFileForReading(path.c_str());
  if (!file.valid()) return false;
  std::vector<char> chunk(1 << 20);
  for (;;) {
    std::size_t got = 0;
    if (!ReadFromFile(file, chunk.data(), chunk.size(), &got)) return false;
    if (got == 0) return true;
    bytes->append(chunk.data(), got);
  }
}

// A raw-deflated file inflated as it is read.
class InflatingInput : public PatchInput {
 public:
  explicit InflatingInput(NativeHandle file) : file_(std::move(file)), in_(kChunk) {
    // -15 means raw deflate, without zlib's header, and the largest window. A constructor can't
    // return the failure, so sound_ keeps it for Read. stream_ must be zeroed beforehand, which
    // selects zlib's default allocator.
    sound_ = inflateInit2(&stream_, -15) == Z_OK;
  }
  ~InflatingInput() override {
    (void)inflateEnd(&stream_);  // nothing left to report
  }
  // True with `*got` at 0 is the end of the data; false means a failed read, damaged data or a
  // stream cut short. A call may give fewer bytes than `capacity` before the end.
  bool Read(unsigned char* data, std::size_t capacity, std::size_t* got) override {
    *got = 0;
    if (!sound_) return false;
    if (ended_) return true;
    stream_.next_out = data;
    stream_.avail_out = static_cast<uInt>(capacity);
    // Repeats until at least one byte is out, because inflate may consume input, such as a block's
    // header, and produce nothing yet; returning 0 then would look like the end. With a capacity
    // of 32768, a round that yields nothing goes again, and one that yields 500 returns 500.
    while (stream_.avail_out == capacity) {
      // Input left from an earlier call is still in in_, so the buffer is refilled only once it is
      // used up.
      if (stream_.avail_in == 0) {
        std::size_t read = 0;
        if (!ReadFromFile(file_, in_.data(), in_.size(), &read)) return false;
        if (read == 0) return false;  // the deflate stream ended early
        stream_.next_in = in_.data();
        stream_.avail_in = static_cast<uInt>(read);
      }
      const int status = inflate(&stream_, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        // Bytes from this last round are still returned; the next call then reports the end.
        // Anything after the deflate stream is ignored.
        ended_ = true;
        break;
      }
      if (status != Z_OK) return false;
    }
    *got = capacity - stream_.avail_out;
    return true;
  }

 private:
  NativeHandle file_;
  z_stream stream_{};
  std::vector<unsigned char> in_;
  bool sound_ = false;
  bool ended_ = false;
};

class FileBase : public PatchBase {
 public:
  explicit FileBase(NativeHandle file) : file_(std::move(file)) {
    // A size that can't be had counts as an empty base.
    if (!SizeOfFile(file_, &size_)) size_ = 0;
  }
  std::uint64_t Size() const override { return size_; }
  // Fills all of `size` or fails: running into the end of the file is an error, not a short read.
  bool ReadAt(std::uint64_t offset, unsigned char* data, std::size_t size) override {
    std::int64_t position = 0;
    // Seeks only when the read doesn't continue the last one. After 100 bytes at offset 0, a read
    // at 100 goes straight on, while one at 40 seeks.
    if (offset != next_ &&
        !SeekFile(file_, static_cast<std::int64_t>(offset), SeekOrigin::kBegin, &position)) {
      return false;
    }
    next_ = offset;
    while (size > 0) {
      std::size_t got = 0;
      if (!ReadFromFile(file_, data, size, &got) || got == 0) return false;
      data += got;
      size -= got;
      // Advanced with each piece, so next_ still matches the file's position if a later piece
      // fails.
      next_ += got;
    }
    return true;
  }

 private:
  NativeHandle file_;
  std::uint64_t size_ = 0;
  // Zero matches the position of a newly opened file, so a first read at offset 0 needs no seek.
  std::uint64_t next_ = 0;
};

// Writes the result front to back as the applier produces it, with no buffer of its own.
class FileOutput : public PatchOutput {
 public:
  explicit FileOutput(NativeHandle file) : file_(std::move(file)) {}
  bool Write(const unsigned char* data, std::size_t size) override {
    return WriteToFile(file_, data, size);
  }

 private:
  NativeHandle file_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  const std::string command = argv[1];
  // argc counts the program's name: inflate takes two paths (4), the other commands three (5), and
  // a mismatch either way is misuse.
  if ((command == "inflate") != (argc == 4)) return 2;
  const std::wstring first = Utf8ToWide(argv[2]);
  const std::wstring second = Utf8ToWide(argv[3]);
  const std::wstring third = argc == 5 ? Utf8ToWide(argv[4]) : std::wstring();
  if (command == "make") {
    std::string base, result;
    if (!ReadWhole(first, &base) || !ReadWhole(second, &result)) return 1;
    StringPatchOutput patch;
    DeflatedPatch deflated;
    if (!MakeBinaryPatch(base, result, patch) || !DeflatePatch(patch.bytes, &deflated)) return 1;
    // Created only once the patch is made and deflated, so a failure before this leaves an
    // existing file at that path alone.
    NativeHandle out = CreateFileForWriting(third.c_str());
    return out.valid() && WriteToFile(out, deflated.data.data(), deflated.data.size()) ? 0 : 1;
  }
  if (command == "apply") {
    FileBase base(OpenFileForReading(first.c_str()));
    InflatingInput patch(OpenFileForReading(second.c_str()));
    FileOutput out(CreateFileForWriting(third.c_str()));
    // The result is written while the patch is being applied, so a failure can leave part of it
    // behind; the exit code tells whether it is whole.
    const PatchOutcome outcome = ApplyPatch(patch, base, out);
    if (outcome.error == PatchError::kNone) return 0;
    std::printf("%s\n", PatchErrorName(outcome.error));
    return 1;
  }
  if (command == "inflate") {
    InflatingInput packed(OpenFileForReading(first.c_str()));
    FileOutput out(CreateFileForWriting(second.c_str()));
    std::vector<unsigned char> chunk(32 * 1024);
    for (;;) {
      std::size_t got = 0;
      if (!packed.Read(chunk.data(), chunk.size(), &got)) return 1;
      if (got == 0) return 0;
      if (!out.Write(chunk.data(), got)) return 1;
    }
  }
  // Reached only by an unknown command given with three paths.
  return 2;
}
