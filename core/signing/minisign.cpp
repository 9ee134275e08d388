/*
 * Turns minisign's text files into fixed-size binary fields and checks them with libsodium. Both
 * parsers split the text into lines, test the comment prefixes and decode base64 of one exact
 * length. CheckSignature then takes the parsed key, the parsed signature and a digest gathered
 * through FileDigest, and stops at the first check that does not hold.
 */
#include "core/signing/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace updater {

namespace {

const char kUntrusted[] = "untrusted comment:";
// Ends in a space, unlike the prefix above, because its whole length is cut off to get the
// comment, whose exact bytes are signed.
const char kTrusted[] = "trusted comment: ";

// The lines of `text`, without their line ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A line end at the very end of the text adds no empty line: "a\nb\n" and "a\nb" both give two
  // lines.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// Decodes base64 `text` into exactly `size` bytes.
bool DecodeExactly(const std::string& text, unsigned char* out, std::size_t size) {
  std::size_t length = 0;
  // With no ignored characters and no end pointer, decoding fails on any stray character and on
  // output beyond `size`. Shorter output still succeeds, hence the length comparison.
  return sodium_base642bin(out, size, text.data(), text.size(), nullptr, &length, nullptr,
                           sodium_base64_VARIANT_ORIGINAL) == 0 &&
         length == size;
}

bool StartsWith(const std::string& text, const char* prefix) {
  // A text shorter than the prefix compares unequal, so no length check is needed first.
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

bool ParsePublicKey(const std::string& text, PublicKey* key) {
  const std::vector<std::string> lines = Lines(text);
  if (lines.size() < 2 || !StartsWith(lines[0], kUntrusted)) return false;
  // Two algorithm letters, the key id, then the Ed25519 key: 42 bytes, or 56 base64 characters.
  // `*key` is written only once all checks have passed.
  unsigned char bytes[2 + 8 + 32];
  if (!DecodeExactly(lines[1], bytes, sizeof(bytes))) return false;
  if (bytes[0] != 'E' || bytes[1] != 'd') return false;
  std::memcpy(key->id.data(), bytes + 2, 8);
  std::memcpy(key->key.data(), bytes + 10, 32);
  return true;
}

bool ParseSignature(const std::string& text, Signature* signature) {
  const std::vector<std::string> lines = Lines(text);
  // Lines after the fourth are ignored.
  if (lines.size() < 4 || !StartsWith(lines[0], kUntrusted) || !StartsWith(lines[2], kTrusted)) {
    return false;
  }
  unsigned char bytes[2 + 8 + 64];
  if (!DecodeExactly(lines[1], bytes, sizeof(bytes))) return false;
  if (bytes[0] != 'E' || (bytes[1] != 'D' && bytes[1] != 'd')) return false;
  signature->prehashed = bytes[1] == 'D';
  std::memcpy(signature->keyId.data(), bytes + 2, 8);
  std::memcpy(signature->signature.data(), bytes + 10, 64);
  signature->trustedComment = lines[2].substr(std::strlen(kTrusted));
  // When this last decoding fails, the other fields of `*signature` are already filled, so a
  // caller must not use them after false.
  return DecodeExactly(lines[3], signature->commentSignature.data(), 64);
}

std::wstring KeyIdText(const KeyId& id) {
  // minisign prints the id as a little-endian number, in hexadecimal without leading zeros.
  std::wstring text;
  // Walks from the last byte to the first, as the most significant byte is stored last. An id
  // ending in 0x48, 0x08 starts as "0848" and loses its first zero below.
  for (std::size_t i = id.size(); i-- > 0;) {
    text.push_back(L"0123456789ABCDEF"[id[i] >> 4]);
    text.push_back(L"0123456789ABCDEF"[id[i] & 0xF]);
  }
  const std::size_t first = text.find_first_not_of(L'0');
  return first == std::wstring::npos ? std::wstring(L"0") : text.substr(first);
}

SignatureCheck CheckSignature(const PublicKey& key, const Signature& signature,
                              const FileDigestBytes& digest) {
  // Comparing ids first lets a signature by another key be reported as such instead of as a bad
  // one.
  if (signature.keyId != key.id) return SignatureCheck::kOtherKey;
  if (!signature.prehashed) return SignatureCheck::kWholeFileForm;
  // The library needs no set-up for these checks; sodium_init only picks faster code paths.
  const int ready = sodium_init();
  (void)ready;  // below zero only where no code path would work, which the checks then show
  if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                  key.key.data()) != 0) {
    return SignatureCheck::kBadSignature;
  }
  // The trusted comment is signed together with the file's signature.
  std::vector<unsigned char> signedComment(signature.signature.begin(), signature.signature.end());
  // The signed message is the 64 signature bytes followed directly by the comment, without its
  // prefix or line end.
  signedComment.insert(signedComment.end(), signature.trustedComment.begin(),
                       signature.trustedComment.end());
  if (crypto_sign_verify_detached(signature.commentSignature.data(), signedComment.data(),
                                  signedComment.size(), key.key.data()) != 0) {
    return SignatureCheck::kBadTrustedComment;
  }
  return SignatureCheck::kHolds;
}

void FileDigest::Add(const void* data, std::size_t size) { hash_.Add(data, size); }

FileDigestBytes FileDigest::Finish() { return hash_.Finish(); }

}  // namespace updater
