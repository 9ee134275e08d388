// Stand-in for libsodium's SHA-256 in the Windows build until the project's updater::sodium
// target exists: the same calls, answered by the system's own hash provider (BCrypt). Only what
// updater-pack calls is here. pack/CMakeLists.txt uses it only when updater::sodium is missing.
#ifndef PACK_SODIUM_FALLBACK_SODIUM_H_
#define PACK_SODIUM_FALLBACK_SODIUM_H_

#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>

#include <cstddef>

#define crypto_hash_sha256_BYTES 32U

struct crypto_hash_sha256_state {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
};

inline int sodium_init() { return 0; }

inline int crypto_hash_sha256_init(crypto_hash_sha256_state* state) {
  if (BCryptOpenAlgorithmProvider(&state->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
    return -1;
  }
  return BCryptCreateHash(state->algorithm, &state->hash, nullptr, 0, nullptr, 0, 0) == 0 ? 0 : -1;
}

inline int crypto_hash_sha256_update(crypto_hash_sha256_state* state, const unsigned char* in,
                                     unsigned long long length) {
  return BCryptHashData(state->hash, const_cast<unsigned char*>(in), static_cast<ULONG>(length),
                        0) == 0
             ? 0
             : -1;
}

inline int crypto_hash_sha256_final(crypto_hash_sha256_state* state, unsigned char* out) {
  const bool done = BCryptFinishHash(state->hash, out, crypto_hash_sha256_BYTES, 0) == 0;
  // The digest is out: nothing is left to lose.
  (void)BCryptDestroyHash(state->hash);
  (void)BCryptCloseAlgorithmProvider(state->algorithm, 0);
  state->hash = nullptr;
  state->algorithm = nullptr;
  return done ? 0 : -1;
}

#endif  // PACK_SODIUM_FALLBACK_SODIUM_H_
