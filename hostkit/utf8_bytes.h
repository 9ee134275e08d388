// Wide text as the bytes of a Linux path or argument.
#ifndef HOSTKIT_UTF8_BYTES_H_
#define HOSTKIT_UTF8_BYTES_H_

#include <string>

namespace updater {

// UTF-8 form of `text`, except that a unit in U+DC80..U+DCFF stands for the raw byte 0x80..0xFF
// it was decoded from (the updater's lossless reading of ill-formed UTF-8) and becomes that byte
// again. Surrogate pairs are joined; other surrogates and values beyond U+10FFFF become U+FFFD.
std::string WideToUtf8Bytes(const std::wstring& text);

}  // namespace updater

#endif  // HOSTKIT_UTF8_BYTES_H_
