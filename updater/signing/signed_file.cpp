/*
 * Checks files against a signature kept beside them and makes copies that hold only verified
 * bytes. VerifiedCopy::Make opens the source, creates a temporary file and lets CheckSignedFile
 * hash and copy in one pass; the copy is kept only if the signature holds. The key from
 * LoadSigningKey must come first, since an unusable one ends either check at once. MoveTo gives
 * the copy its lasting name, while Close or the destructor removes a copy that never got one.
 */
#include "updater/signing/signed_file.h"

#include <cstdint>
#include <limits>
#include <memory>

#include "updater/extraction/entry_path.h"
#include "updater/extraction/partial_file.h"

const wchar_t kKeyFileName[] = L"updater.pub";
const wchar_t kSignatureSuffix[] = L".minisig";

namespace {

// Key and signature files are a few lines; anything larger is not one.
constexpr std::size_t kSmallFileLimit = 64 * 1024;
constexpr std::size_t kCopyBuffer = 64 * 1024;
// Copies take temporary names from the top of the range, extraction from the bottom.
constexpr std::uint64_t kFirstCopyNumber = std::numeric_limits<std::uint64_t>::max();
constexpr int kCopyNameAttempts = 16;

// The whole content of a small file; false when it cannot be read or is too large.
bool ReadSmallFile(const std::wstring& path, std::string* text, SystemError* error) {
  const NativeHandle file = OpenFileForReading(path.c_str());
  if (!file.valid()) {
    *error = LastSystemError();
    return false;
  }
  char buffer[4096];
  for (;;) {
    std::size_t got = 0;
    if (!ReadFromFile(file, buffer, sizeof(buffer), &got)) {
      *error = LastSystemError();
      return false;
    }
    if (got == 0) return true;
    text->append(buffer, got);
    // Tested after the append, so a file of exactly 65536 bytes passes and at most one buffer more
    // is ever held. `error` is left alone, as no system call failed.
    if (text->size() > kSmallFileLimit) return false;
  }
}

SignedOutcome FromCheck(SignatureCheck check) {
  switch (check) {
    case SignatureCheck::kHolds:
      return SignedOutcome::kVerified;
    case SignatureCheck::kWholeFileForm:
      return SignedOutcome::kWholeFileForm;
    case SignatureCheck::kOtherKey:
      return SignedOutcome::kOtherKey;
    case SignatureCheck::kBadSignature:
      return SignedOutcome::kBadSignature;
    case SignatureCheck::kBadTrustedComment:
      return SignedOutcome::kBadTrustedComment;
  }
  // A value outside the enumerators counts as a bad signature, never as a verified one.
  return SignedOutcome::kBadSignature;
}

}  // namespace

SigningKey LoadSigningKey(const std::wstring& path) {
  SigningKey key;
  key.path = path;
  // Only a path with nothing at it means that there is no key. A key file that cannot be read or
  // parsed is present but not usable, so checks against it fail instead of being left out.
  if (QueryPathKind(path.c_str()) == PathKind::kNothing) return key;
  key.present = true;
  std::string text;
  key.usable = ReadSmallFile(path, &text, &key.error) && ParsePublicKey(text, &key.key);
  return key;
}

SignedOutcome CheckSignedFile(const NativeHandle& file, const SigningKey& key,
                              const NativeHandle& copy, SignedFileRecord* record) {
  // The lambda is called on the spot, so that each early return ends up in record->outcome.
  record->outcome = [&]() {
    if (!key.usable) {
      record->error = key.error;
      return SignedOutcome::kKeyUnusable;
    }
    // The signature is read first: without one, nothing of the file is read or copied.
    std::string text;
    if (QueryPathKind(record->signatureFile.c_str()) == PathKind::kNothing) {
      return SignedOutcome::kSignatureMissing;
    }
    Signature signature;
    if (!ReadSmallFile(record->signatureFile, &text, &record->error) ||
        !ParseSignature(text, &signature)) {
      return SignedOutcome::kSignatureUnusable;
    }
    // Recorded before anything is verified: the key id and the comment are so far only what the
    // signature file claims.
    record->signatureRead = true;
    record->signedBy = KeyIdText(signature.keyId);
    record->trustedComment =
        DecodeUtf8(signature.trustedComment.data(), signature.trustedComment.size());
    // Another key's signature is turned away before the file, which may be large, is read.
    if (signature.keyId != key.key.id) return SignedOutcome::kOtherKey;

    FileDigest digest;
    const std::unique_ptr<char[]> buffer(new char[kCopyBuffer]);
    for (;;) {
      std::size_t got = 0;
      if (!ReadFromFile(file, buffer.get(), kCopyBuffer, &got)) {
        record->error = LastSystemError();
        return SignedOutcome::kFileUnreadable;
      }
      if (got == 0) break;
      digest.Add(buffer.get(), got);
      // The bytes written are the very ones just hashed, so the copy cannot differ from what the
      // signature is checked against. An invalid `copy` means check only.
      if (copy.valid() && !WriteToFile(copy, buffer.get(), got)) {
        record->error = LastSystemError();
        return SignedOutcome::kCopyFailed;
      }
    }
    return FromCheck(CheckSignature(key.key, signature, digest.Finish()));
  }();
  return record->outcome;
}

VerifiedCopy::~VerifiedCopy() {
  if (temporary_ && copy_.valid()) {
    (void)RemoveOpenedFile(copy_, path_);  // one left behind is removed by the next run
  }
}

VerifiedCopy VerifiedCopy::Make(const std::wstring& source, const std::wstring& folder,
                                const SigningKey& key, SignedFileRecord* record) {
  VerifiedCopy made;
  record->file = source;
  record->signatureFile = source + kSignatureSuffix;
  // Tested here as well as in CheckSignedFile, so that with an unusable key no file is opened or
  // created.
  if (!key.usable) {
    record->error = key.error;
    record->outcome = SignedOutcome::kKeyUnusable;
    return made;
  }
  made.source_ = OpenFileToTake(source.c_str());
  if (!made.source_.valid()) {
    record->error = LastSystemError();
    record->outcome = SignedOutcome::kFileUnreadable;
    return made;
  }
  made.sourcePath_ = source;
  NativeHandle copy;
  for (int attempt = 0; attempt < kCopyNameAttempts && !copy.valid(); ++attempt) {
    // Each attempt counts one down from the top, past names already taken; path_ ends as the name
    // that was created.
    made.path_ = JoinPath(folder, PartialFileName(kFirstCopyNumber - attempt));
    copy = CreateNewFileForCopy(made.path_.c_str());
  }
  if (!copy.valid()) {
    record->error = LastSystemError();
    record->outcome = SignedOutcome::kCopyFailed;
    return made;
  }
  made.temporary_ = true;
  // `copy` is still a local, so the destructor of `made` would not remove its file; each failure
  // from here on must do so itself.
  if (CheckSignedFile(made.source_, key, copy, record) != SignedOutcome::kVerified) {
    (void)RemoveOpenedFile(copy, made.path_);  // one left behind is removed by the next run
    made.temporary_ = false;
    return made;
  }
  std::int64_t start = 0;
  // Writing left the position at the end, where a reader would find nothing.
  if (!SeekFile(copy, 0, SeekOrigin::kBegin, &start)) {
    record->error = LastSystemError();
    record->outcome = SignedOutcome::kCopyFailed;
    (void)RemoveOpenedFile(copy, made.path_);  // as above
    made.temporary_ = false;
    return made;
  }
  // From here on the object owns the copy and its cleanup.
  made.copy_ = std::move(copy);
  return made;
}

bool VerifiedCopy::MoveTo(const std::wstring& destination) {
  // After a failed rename the old path and `temporary_` still stand, so Close removes the copy.
  if (!RenameOpenedFile(copy_, path_, destination)) return false;
  path_ = destination;
  temporary_ = false;
  return true;
}

void VerifiedCopy::Close() {
  if (temporary_) (void)Remove();  // a copy that never took its place is not kept
  copy_.reset();
}

// Each removal closes the file too: on Windows it goes only once its last handle closes.
bool VerifiedCopy::Remove() {
  // Cleared before the attempt, so that neither Close nor the destructor tries a second time.
  temporary_ = false;
  const bool removed = RemoveOpenedFile(copy_, path_);
  copy_.reset();
  return removed;
}

// Uses the handle held since Make and closes it whether or not the removal succeeds, so it works
// only once.
bool VerifiedCopy::RemoveSource() {
  const bool removed = RemoveOpenedFile(source_, sourcePath_);
  source_.reset();
  return removed;
}
