// Conversions between the platform's wide text and UTF-8.
#ifndef CORE_SUPPORT_UTF8_H_
#define CORE_SUPPORT_UTF8_H_

#include <string>

namespace updater {

// UTF-8 form of `text`; empty for null or empty input. Unpaired surrogates become U+FFFD.
std::string WideToUtf8(const wchar_t* text);

// Wide form of UTF-8 `text`; empty for null or empty input. Ill-formed bytes become U+FFFD.
std::wstring Utf8ToWide(const char* text);

// Wide form of text the system hands over as bytes (arguments, paths), kept whole even where it is
// not UTF-8, so that WideToUtf8 gives the same bytes back; empty for null or empty input.
std::wstring SystemTextToWide(const char* text);

}  // namespace updater

#endif  // CORE_SUPPORT_UTF8_H_
