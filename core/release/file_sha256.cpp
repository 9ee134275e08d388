#include "core/release/file_sha256.h"

#include <sodium.h>

#include <vector>

#include "core/os/files.h"

namespace updater {

std::wstring Sha256OfFile(const std::wstring& path) {
  if (sodium_init() < 0) return std::wstring();
  NativeHandle file = OpenFileForReading(path.c_str());
  if (!file.valid()) return std::wstring();
  crypto_hash_sha256_state state;
  if (crypto_hash_sha256_init(&state) != 0) return std::wstring();
  std::vector<unsigned char> buffer(1 << 20);
  for (;;) {
    std::size_t got = 0;
    if (!ReadFromFile(file, buffer.data(), buffer.size(), &got)) return std::wstring();
    if (got == 0) break;
    if (crypto_hash_sha256_update(&state, buffer.data(), got) != 0) return std::wstring();
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  if (crypto_hash_sha256_final(&state, digest) != 0) return std::wstring();
  static const wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring text;
  for (const unsigned char byte : digest) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

}  // namespace updater
