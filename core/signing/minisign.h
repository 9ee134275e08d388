// minisign's public key and signature files, and whether a signature by a key holds for a file's
// BLAKE2b-512 digest and for its trusted comment. The signatures are checked by libsodium.
#ifndef CORE_SIGNING_MINISIGN_H_
#define CORE_SIGNING_MINISIGN_H_

#include <array>
#include <cstddef>
#include <string>

#include "core/signing/blake2b.h"

namespace updater {

using KeyId = std::array<unsigned char, 8>;
using FileDigestBytes = std::array<unsigned char, 64>;

struct PublicKey {
  KeyId id{};
  std::array<unsigned char, 32> key{};
};

struct Signature {
  bool prehashed = false;  // signed over the file's digest (what minisign writes by default)
  KeyId keyId{};
  std::array<unsigned char, 64> signature{};
  std::string trustedComment;  // UTF-8, as signed
  std::array<unsigned char, 64> commentSignature{};
};

// Reads a public key file ("untrusted comment: ..." then the key in base64); false when the text
// holds no Ed25519 key.
bool ParsePublicKey(const std::string& text, PublicKey* key);

// Reads a signature file (four lines); false when it is malformed.
bool ParseSignature(const std::string& text, Signature* signature);

// The key id as minisign prints it: the little-endian number in upper-case hexadecimal, without
// leading zeros (so at most 16 digits).
std::wstring KeyIdText(const KeyId& id);

enum class SignatureCheck {
  kHolds,
  kWholeFileForm,      // signed over the whole file (minisign -l), not its digest: not accepted
  kOtherKey,           // made by another key
  kBadSignature,       // does not hold for these bytes
  kBadTrustedComment,  // the trusted comment or its signature was changed
};

// Whether `signature` by `key` holds for a file whose digest is `digest`, trusted comment
// included.
SignatureCheck CheckSignature(const PublicKey& key, const Signature& signature,
                              const FileDigestBytes& digest);

// The BLAKE2b-512 digest of bytes handed over piece by piece.
class FileDigest {
 public:
  FileDigest() = default;
  FileDigest(const FileDigest&) = delete;
  FileDigest& operator=(const FileDigest&) = delete;

  void Add(const void* data, std::size_t size);
  FileDigestBytes Finish();

 private:
  Blake2b512 hash_;
};

}  // namespace updater

#endif  // CORE_SIGNING_MINISIGN_H_
