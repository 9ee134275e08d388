/*
 * Checks parsing, key id printing and signature checking against fixed minisign texts for a file
 * holding "hello" and a line feed. The signature tests start from a combination that holds and
 * change one part at a time, so each expected outcome points to a single check in CheckSignature.
 * The parsing tests do the same with lines that are absent, too short, too long or of the wrong
 * kind.
 */
#include "core/signing/minisign.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support/minisign_vectors.h"

namespace updater {

namespace {

FileDigestBytes DigestOf(const std::string& bytes) {
  FileDigest digest;
  // Fed in two pieces: the digest must not depend on how the file is read.
  digest.Add(bytes.data(), 2);
  // `bytes` must hold at least two characters, or this unsigned subtraction wraps round.
  digest.Add(bytes.data() + 2, bytes.size() - 2);
  return digest.Finish();
}

TEST(Minisign, KeyIdsArePrintedAsMinisignPrintsThemWithoutLeadingZeros) {
  const struct {
    KeyId id;
    const wchar_t* text;
  } kCases[] = {
      {{0x45, 0x5F, 0xEC, 0xBC, 0xEB, 0x95, 0x99, 0x9C}, L"9C9995EBBCEC5F45"},
      {{0x91, 0x1D, 0x09, 0x1E, 0xA0, 0x2D, 0x48, 0x08}, L"8482DA01E091D91"},
      {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, L"1"},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, L"0"},
  };
  // The second id ends in 0x08, so only 15 digits remain; the all-zero id must still print one
  // digit.
  for (const auto& c : kCases) EXPECT_EQ(KeyIdText(c.id), c.text);
}

TEST(Minisign, KeyAndSignatureFilesAreReadWithTheirIdsAndComment) {
  PublicKey key;
  ASSERT_TRUE(ParsePublicKey(kPublicKey, &key));
  EXPECT_EQ(KeyIdText(key.id), L"9C9995EBBCEC5F45");
  Signature signature;
  ASSERT_TRUE(ParseSignature(SignatureText(), &signature));
  EXPECT_TRUE(signature.prehashed);
  EXPECT_EQ(signature.keyId, key.id);
  EXPECT_EQ(signature.trustedComment, "timestamp:1797370731\tfile:f.txt\thashed");
  // Files written on Windows end their lines with CR LF.
  std::string crlf;
  for (const char c : SignatureText()) {
    if (c == '\n') crlf.push_back('\r');
    crlf.push_back(c);
  }
  Signature fromCrlf;
  ASSERT_TRUE(ParseSignature(crlf, &fromCrlf));
  // A carriage return left on the line would become part of the comment and break its signature.
  EXPECT_EQ(fromCrlf.trustedComment, signature.trustedComment);
}

TEST(Minisign, MalformedFilesAreNotKeysOrSignatures) {
  // These 56 characters decode to the 42 bytes a key needs. The first 40 give only 30 bytes, and
  // four more characters give 45, so both variants miss the exact length.
  const std::string keyLine = "RWRFX+y865WZnKucsM6OyB+mFwGczJRPTwEvpDTY72qhiXIAXfGtMExe";
  const std::string notKeys[] = {
      "",
      keyLine + "\n",                                    // no comment line
      "untrusted comment: x\n" + keyLine.substr(0, 40),  // cut short
      "untrusted comment: x\n" + keyLine + "AAAA\n",     // too long
      "untrusted comment: x\nRWRFX+y865WZnKucsM6OyB+mFwGczJRPTwEvpDTY72qhiXIAXfGtMEx!\n",
      "untrusted comment: x\nRURFX+y865WZnKucsM6OyB+mFwGczJRPTwEvpDTY72qhiXIAXfGtMExe\n",  // "ED"
  };
  for (const std::string& text : notKeys) {
    PublicKey key;
    EXPECT_FALSE(ParsePublicKey(text, &key)) << text;
  }
  // Each text breaks one of the parser's demands: four lines, the trusted prefix on the third, or
  // 64 decoded bytes on the fourth, where 16 characters give just 12.
  const std::string notSignatures[] = {
      "",
      std::string(kSignatureHead) + kTrustedComment,                         // no 4th line
      std::string(kSignatureHead) + "comment: x\n" + kCommentSignature,      // not trusted
      std::string(kSignatureHead) + kTrustedComment + "Srn6j3KeqGupwbod\n",  // short
      std::string("untrusted comment: x\n") + kPublicKey + kCommentSignature,
  };
  for (const std::string& text : notSignatures) {
    Signature signature;
    EXPECT_FALSE(ParseSignature(text, &signature)) << text;
  }
}

TEST(Minisign, SignatureHoldsOnlyForTheSignedBytesKeyAndComment) {
  PublicKey key;
  ASSERT_TRUE(ParsePublicKey(kPublicKey, &key));
  Signature signature;
  ASSERT_TRUE(ParseSignature(SignatureText(), &signature));
  const FileDigestBytes digest = DigestOf("hello\n");
  EXPECT_EQ(CheckSignature(key, signature, digest), SignatureCheck::kHolds);

  // Both texts are six bytes long, so only the content differs, not the size.
  EXPECT_EQ(CheckSignature(key, signature, DigestOf("hello!")), SignatureCheck::kBadSignature);

  Signature damaged = signature;
  // Flipping one bit is enough, and the key id stays equal, so the check gets as far as the file's
  // signature.
  damaged.signature[7] ^= 0x01;
  EXPECT_EQ(CheckSignature(key, damaged, digest), SignatureCheck::kBadSignature);

  Signature recommented = signature;
  // Only a space is added at the end. The file's signature still holds, so the outcome comes from
  // the second verification, which covers the comment.
  recommented.trustedComment = "timestamp:1797370731\tfile:f.txt\thashed ";
  EXPECT_EQ(CheckSignature(key, recommented, digest), SignatureCheck::kBadTrustedComment);

  Signature commentDamaged = signature;
  commentDamaged.commentSignature[0] ^= 0x80;
  EXPECT_EQ(CheckSignature(key, commentDamaged, digest), SignatureCheck::kBadTrustedComment);

  PublicKey other = key;
  // The key bytes still match the signature; the id alone leads to kOtherKey, before anything is
  // verified.
  other.id[0] ^= 0x01;
  EXPECT_EQ(CheckSignature(other, signature, digest), SignatureCheck::kOtherKey);
  PublicKey sameIdOtherKey = key;
  sameIdOtherKey.key[3] ^= 0x01;
  // The id matches here, so it is the verification with the altered key bytes that has to refuse.
  EXPECT_NE(CheckSignature(sameIdOtherKey, signature, digest), SignatureCheck::kHolds);
}

TEST(Minisign, WholeFileSignaturesAreNotAccepted) {
  PublicKey key;
  ASSERT_TRUE(ParsePublicKey(kPublicKey, &key));
  Signature legacy;
  ASSERT_TRUE(ParseSignature(kLegacySignature, &legacy));
  EXPECT_FALSE(legacy.prehashed);
  // The key id matches and the digest is that of the right content, so the refusal rests on the
  // signature's form alone. Parsing accepts this form so that it can be reported separately from a
  // malformed file.
  EXPECT_EQ(CheckSignature(key, legacy, DigestOf("hello\n")), SignatureCheck::kWholeFileForm);
}

}  // namespace

}  // namespace updater
