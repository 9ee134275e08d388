// The SHA-256 of a file, as `sha256sum` prints it: packages and the files of a release.
#ifndef CORE_RELEASE_FILE_SHA256_H_
#define CORE_RELEASE_FILE_SHA256_H_

#include <array>
#include <cstddef>
#include <string>

namespace updater {

// The 32 bytes of a SHA-256.
using Sha256Bytes = std::array<unsigned char, 32>;

// A SHA-256 computed over bytes given in pieces, as they are read or written.
class Sha256Stream {
 public:
  Sha256Stream();
  // Adds the next `size` bytes; false when the hash cannot go on.
  bool Update(const unsigned char* data, std::size_t size);
  // The digest of every byte added; false when it cannot be had. The stream is spent after it.
  bool Finish(Sha256Bytes* digest);

 private:
  bool sound_ = false;
  // The hash library's state, kept opaque so that its header stays inside this file's .cpp.
  alignas(8) unsigned char state_[128];
};

// Lower-case hexadecimal of a digest, as `sha256sum` prints it.
std::wstring Sha256Hex(const Sha256Bytes& digest);

// Lower-case hexadecimal SHA-256 of the file at `path`; empty when it cannot be read.
std::wstring Sha256OfFile(const std::wstring& path);

}  // namespace updater

#endif  // CORE_RELEASE_FILE_SHA256_H_
