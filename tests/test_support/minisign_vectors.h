// A minisign key and signatures of "hello\n" made by minisign 0.11, for the signing tests.
#ifndef TESTS_TEST_SUPPORT_MINISIGN_VECTORS_H_
#define TESTS_TEST_SUPPORT_MINISIGN_VECTORS_H_

#include <string>

namespace updater {

// The public key; the signature in three parts (head, trusted comment, comment signature); the
// legacy whole-file form (-l) of the same file.
inline const char kPublicKey[] =
    "untrusted comment: minisign public key 9C9995EBBCEC5F45\n"
    "RWRFX+y865WZnKucsM6OyB+mFwGczJRPTwEvpDTY72qhiXIAXfGtMExe\n";
inline const char kSignatureHead[] =
    "untrusted comment: signature from minisign secret key\n"
    "RURFX+y865WZnFvfZ9aVK2jxbQ1mJwWy/lIjGlnq/Ef+iKZLY52Jb5H8TjiWCl4RIept7uMXv9vUhutRZTWYO1fs27NSA"
    "IZqiwc=\n";
inline const char kTrustedComment[] = "trusted comment: timestamp:1797370731\tfile:f.txt\thashed\n";
inline const char kCommentSignature[] =
    "Srn6j3KeqGupwbodWndZVD0DpWo9NAxpuDXwxkem4azSY4y/3bjmjKjYCj2h+1cWBgGjgMNtQE/8HUXRu3osAw==\n";
inline const char kLegacySignature[] =
    "untrusted comment: signature from minisign secret key\n"
    "RWRFX+y865WZnIgbp5tVD+Er/RDWzhtyF2PCoU73nMq3r6lznn5OwEteUXcOPCEpkLvwOBbzI3LCCpgDR3+CdgZdiNKGG"
    "K8ZeQo=\n"
    "trusted comment: timestamp:1797371488\tfile:f.txt\n"
    "4vFMX1j9xHE3g6FEb2vaaxdVS4zFx6D/yEpPZPweL7r1FdJJ0hdlCX/41las9NHaHYbbDZNv8NzFmOT9tfaLDg==\n";

// The signature file of "hello\n" in minisign's default form.
inline std::string SignatureText() {
  return std::string(kSignatureHead) + kTrustedComment + kCommentSignature;
}

}  // namespace updater

#endif  // TESTS_TEST_SUPPORT_MINISIGN_VECTORS_H_
