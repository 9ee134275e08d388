#include "core/release/file_sha256.h"

#include <sodium.h>

#include <vector>

#include "core/os/files.h"

namespace updater {

static_assert(sizeof(crypto_hash_sha256_state) <= 128, "the opaque state holds the library's");

Sha256Stream::Sha256Stream() {
  auto* state = reinterpret_cast<crypto_hash_sha256_state*>(state_);
  sound_ = sodium_init() >= 0 && crypto_hash_sha256_init(state) == 0;
}

bool Sha256Stream::Update(const unsigned char* data, std::size_t size) {
  if (!sound_) return false;
  if (size == 0) return true;
  auto* state = reinterpret_cast<crypto_hash_sha256_state*>(state_);
  sound_ = crypto_hash_sha256_update(state, data, size) == 0;
  return sound_;
}

bool Sha256Stream::Finish(Sha256Bytes* digest) {
  if (!sound_) return false;
  sound_ = false;
  auto* state = reinterpret_cast<crypto_hash_sha256_state*>(state_);
  return crypto_hash_sha256_final(state, digest->data()) == 0;
}

std::wstring Sha256Hex(const Sha256Bytes& digest) {
  static const wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring text;
  for (const unsigned char byte : digest) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

std::wstring Sha256OfFile(const std::wstring& path) {
  NativeHandle file = OpenFileForReading(path.c_str());
  if (!file.valid()) return std::wstring();
  Sha256Stream hash;
  // Pieces as the unzipper reads: the hash keeps up, and the memory stays small.
  std::vector<unsigned char> buffer(64 * 1024);
  for (;;) {
    std::size_t got = 0;
    if (!ReadFromFile(file, buffer.data(), buffer.size(), &got)) return std::wstring();
    if (got == 0) break;
    if (!hash.Update(buffer.data(), got)) return std::wstring();
  }
  Sha256Bytes digest;
  if (!hash.Finish(&digest)) return std::wstring();
  return Sha256Hex(digest);
}

}  // namespace updater
