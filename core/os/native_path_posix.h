// Linux: wide paths as the kernel's bytes, shared by the posix files of this folder.
#ifndef CORE_OS_NATIVE_PATH_POSIX_H_
#define CORE_OS_NATIVE_PATH_POSIX_H_

#include <limits.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <utf8.h>

#include "core/os/text.h"

namespace updater {

// Where DecodeSystemText keeps a byte that is not part of well-formed UTF-8.
inline constexpr std::uint32_t kEscapedByteBase = 0xDC00;

inline constexpr std::uint32_t kFirstEscapedByte = kEscapedByteBase + 0x80;

inline constexpr std::uint32_t kLastEscapedByte = kEscapedByteBase + 0xFF;

// Writes the UTF-8 form of one wide unit (U+FFFD for a unit that is no code point, the byte
// itself for an escaped one) and returns how many bytes it took, 1 to 4.
inline std::size_t EncodeUnit(wchar_t unit, char* out) {
  std::uint32_t point = static_cast<std::uint32_t>(unit);
  if (point >= kFirstEscapedByte && point <= kLastEscapedByte) {
    *out = static_cast<char>(point - kEscapedByteBase);
    return 1;
  }
  if (!utf8::internal::is_code_point_valid(point)) point = 0xFFFD;
  return static_cast<std::size_t>(utf8::unchecked::append(point, out) - out);
}

// A path's UTF-8 bytes on the stack, so that the file calls made for every extracted entry
// allocate nothing. A path too long for the kernel comes out empty, which every call refuses
// as it would have refused the long one.
class NativePath {
 public:
  explicit NativePath(const wchar_t* text) {
    bytes_[0] = '\0';
    if (text == nullptr) return;
    std::size_t used = 0;
    for (; *text != L'\0'; ++text) {
      char encoded[4];
      const std::size_t size = EncodeUnit(*text, encoded);
      if (used + size >= sizeof(bytes_)) {
        bytes_[0] = '\0';
        return;
      }
      std::memcpy(bytes_ + used, encoded, size);
      used += size;
    }
    bytes_[used] = '\0';
  }
  explicit NativePath(const std::wstring& text) : NativePath(text.c_str()) {}
  NativePath(const NativePath&) = delete;
  NativePath& operator=(const NativePath&) = delete;

  const char* c_str() const { return bytes_; }

 private:
  char bytes_[PATH_MAX];
};

inline std::string ToNative(const std::wstring& text) {
  return EncodeUtf8(text.data(), text.size());
}

}  // namespace updater

#endif  // CORE_OS_NATIVE_PATH_POSIX_H_
