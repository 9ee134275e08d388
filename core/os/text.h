// The platform's text: UTF-8 and the bytes the system hands over, as wide text.
#ifndef CORE_OS_TEXT_H_
#define CORE_OS_TEXT_H_

#include <cstddef>
#include <string>

namespace updater {

// UTF-8 form of `length` wide units; ill-formed units become U+FFFD, except that on Linux the
// units U+DC80 to U+DCFF that DecodeSystemText made become their bytes again. Empty on failure.
std::string EncodeUtf8(const wchar_t* text, std::size_t length);

// Wide form of `length` UTF-8 bytes; ill-formed bytes become U+FFFD. Empty on failure.
std::wstring DecodeUtf8(const char* bytes, std::size_t length);

// Wide form of bytes the system hands over (arguments, paths), without loss: on Linux each byte
// of an ill-formed UTF-8 sequence becomes U+DC80 + byte, which EncodeUtf8 turns back into that
// byte. Windows, whose system text is wide already, reads them as DecodeUtf8 does.
std::wstring DecodeSystemText(const char* bytes, std::size_t length);

}  // namespace updater

#endif  // CORE_OS_TEXT_H_
