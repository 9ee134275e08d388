// Conversions between the platform's wide text and UTF-8.
#ifndef UPDATER_SUPPORT_UTF8_H_
#define UPDATER_SUPPORT_UTF8_H_

#include <string>

// UTF-8 form of `text`; empty for null or empty input. Unpaired surrogates become U+FFFD.
std::string WideToUtf8(const wchar_t* text);

// Wide form of UTF-8 `text`; empty for null or empty input. Ill-formed bytes become U+FFFD.
std::wstring Utf8ToWide(const char* text);

#endif  // UPDATER_SUPPORT_UTF8_H_
