#include "core/os/text.h"

#include "core/os/native_path_posix.h"

namespace updater {

std::string EncodeUtf8(const wchar_t* text, std::size_t length) {
  std::string bytes;
  if (text == nullptr) return bytes;
  bytes.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    char encoded[4];
    bytes.append(encoded, EncodeUnit(text[i], encoded));
  }
  return bytes;
}

std::wstring DecodeUtf8(const char* bytes, std::size_t length) {
  std::wstring text;
  if (bytes == nullptr) return text;
  // Entry names are mostly ASCII, which needs neither checking nor a second copy.
  std::size_t ascii = 0;
  while (ascii < length && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
  if (ascii == length) {
    text.assign(bytes, bytes + length);
    return text;
  }
  std::string valid;
  valid.reserve(length);
  utf8::replace_invalid(bytes, bytes + length, std::back_inserter(valid));
  text.reserve(valid.size());
  utf8::unchecked::utf8to32(valid.begin(), valid.end(), std::back_inserter(text));
  return text;
}

std::wstring DecodeSystemText(const char* bytes, std::size_t length) {
  std::wstring text;
  if (bytes == nullptr) return text;
  text.reserve(length);
  const char* next = bytes;
  const char* const end = bytes + length;
  while (next < end) {
    utf8::uint32_t point = 0;
    // On an error the iterator stays where it was: keep that one byte and go on after it.
    if (utf8::internal::validate_next(next, end, point) == utf8::internal::UTF8_OK) {
      text.push_back(static_cast<wchar_t>(point));
    } else {
      text.push_back(static_cast<wchar_t>(kEscapedByteBase + static_cast<unsigned char>(*next)));
      ++next;
    }
  }
  return text;
}

}  // namespace updater
