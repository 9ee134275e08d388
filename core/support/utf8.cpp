/*
 * Lets callers with null-terminated strings use converters that take a length: null and empty
 * input return early, because wcslen and strlen must not be given a null pointer.
 */
#include "core/support/utf8.h"

#include <cstring>
#include <cwchar>

#include "core/os/text.h"

namespace updater {

std::string WideToUtf8(const wchar_t* text) {
  if (text == nullptr || text[0] == L'\0') return std::string();
  return EncodeUtf8(text, std::wcslen(text));
}

std::wstring Utf8ToWide(const char* text) {
  if (text == nullptr || text[0] == '\0') return std::wstring();
  return DecodeUtf8(text, std::strlen(text));
}

std::wstring SystemTextToWide(const char* text) {
  if (text == nullptr || text[0] == '\0') return std::wstring();
  return DecodeSystemText(text, std::strlen(text));
}

}  // namespace updater
