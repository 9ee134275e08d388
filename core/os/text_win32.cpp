#include "core/os/text.h"

#include <windows.h>

#include "os/native_handle_win32.h"

namespace updater {

std::string EncodeUtf8(const wchar_t* text, std::size_t length) {
  if (text == nullptr || length == 0) return std::string();
  const int needed =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::string();
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &bytes[0], needed, nullptr,
                          nullptr) != needed) {
    return std::string();
  }
  return bytes;
}

std::wstring DecodeUtf8(const char* bytes, std::size_t length) {
  if (bytes == nullptr || length == 0) return std::wstring();
  const int needed = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(length), nullptr, 0);
  if (needed <= 0) return std::wstring();
  std::wstring text(static_cast<std::size_t>(needed), L'\0');
  if (MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(length), &text[0], needed) !=
      needed) {
    return std::wstring();
  }
  return text;
}

std::wstring DecodeSystemText(const char* bytes, std::size_t length) {
  return DecodeUtf8(bytes, length);
}

}  // namespace updater
