#include "core/signing/signed_file.h"

#include <cstdint>
#include <limits>
#include <memory>

#include "core/extraction/partial_file.h"
#include "core/os/files.h"
#include "core/os/paths.h"
#include "core/os/system_error.h"
#include "core/os/text.h"
#include "core/path/path_text.h"

namespace updater {

const wchar_t kKeyFileName[] = L"updater.pub";
const wchar_t kSignatureSuffix[] = L".minisig";
const std::uint64_t kFreeSpaceReserve = 64ull * 1024 * 1024;

namespace {

// Key and signature files are a few lines; anything larger is not one.
constexpr std::size_t kSmallFileLimit = 64 * 1024;
constexpr std::size_t kCopyBuffer = 64 * 1024;
// Copies take temporary names from the top of the range, extraction from the bottom.
constexpr int kCopyNameAttempts = 16;

// The whole content of a small open file; false when it cannot be read or is too large.
bool ReadSmallFile(const NativeHandle& file, std::string* text, SystemError* error) {
  char buffer[4096];
  for (;;) {
    std::size_t got = 0;
    if (!ReadFromFile(file, buffer, sizeof(buffer), &got)) {
      *error = LastSystemError();
      return false;
    }
    if (got == 0) return true;
    text->append(buffer, got);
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
  return SignedOutcome::kBadSignature;
}

}  // namespace

SigningKey LoadSigningKey(const std::wstring& path) {
  SigningKey key;
  key.path = path;
  if (QueryPathKind(path.c_str()) == PathKind::kNothing) return key;
  key.present = true;
  // The key lies in a folder only administrators may write; like every file the updater opens
  // to read, it is a regular file, and a pipe in its place never holds the run.
  const NativeHandle file = OpenFileForReading(path.c_str());
  std::string text;
  if (!file.valid()) {
    key.error = LastSystemError();
    return key;
  }
  key.usable = ReadSmallFile(file, &text, &key.error) && ParsePublicKey(text, &key.key);
  return key;
}

SignedOutcome OpenHandedIn(const std::wstring& path, bool forSignature, HeldFile* held) {
  *held = OpenHeldFile(path);
  switch (held->refusal) {
    case ReachRefusal::kNone:
      return SignedOutcome::kVerified;
    case ReachRefusal::kMissing:
      return forSignature ? SignedOutcome::kSignatureMissing : SignedOutcome::kFileUnreadable;
    case ReachRefusal::kUnsafePath:
      return forSignature ? SignedOutcome::kSignatureUnsafePath : SignedOutcome::kFileUnsafePath;
    case ReachRefusal::kNotRegular:
      return forSignature ? SignedOutcome::kSignatureNotRegular : SignedOutcome::kFileNotRegular;
    case ReachRefusal::kFailed:
      break;
  }
  return forSignature ? SignedOutcome::kSignatureUnusable : SignedOutcome::kFileUnreadable;
}

SignedOutcome CheckRoomFor(std::uint64_t size, const std::wstring& folder, SystemError* error) {
  std::uint64_t free = 0;
  if (!FreeSpaceIn(folder.c_str(), &free)) {
    *error = LastSystemError();
    return SignedOutcome::kNoRoom;
  }
  return free < kFreeSpaceReserve || size > free - kFreeSpaceReserve ? SignedOutcome::kNoRoom
                                                                     : SignedOutcome::kVerified;
}

SignedOutcome ReadSignatureFor(const SigningKey& key, SignedFileRecord* record,
                               Signature* signature) {
  HeldFile held;
  const SignedOutcome opened = OpenHandedIn(record->signatureFile, true, &held);
  if (opened != SignedOutcome::kVerified) {
    if (opened != SignedOutcome::kSignatureMissing) record->error = held.error;
    return opened;
  }
  std::string text;
  if (!ReadSmallFile(held.file, &text, &record->error) || !ParseSignature(text, signature)) {
    return SignedOutcome::kSignatureUnusable;
  }
  record->signatureRead = true;
  record->signedBy = KeyIdText(signature->keyId);
  record->trustedComment =
      DecodeUtf8(signature->trustedComment.data(), signature->trustedComment.size());
  if (signature->keyId != key.key.id) return SignedOutcome::kOtherKey;
  return SignedOutcome::kVerified;
}

SignedOutcome CheckDigest(const SigningKey& key, const Signature& signature,
                          const FileDigestBytes& digest) {
  return FromCheck(CheckSignature(key.key, signature, digest));
}

SignedOutcome CheckSignedFile(const NativeHandle& file, std::uint64_t size, const SigningKey& key,
                              const NativeHandle& copy, SignedFileRecord* record) {
  record->outcome = [&]() {
    if (!key.usable) {
      record->error = key.error;
      return SignedOutcome::kKeyUnusable;
    }
    // The signature is read first: without one, nothing of the file is read or copied.
    Signature signature;
    const SignedOutcome read = ReadSignatureFor(key, record, &signature);
    if (read != SignedOutcome::kVerified) return read;

    FileDigest digest;
    const std::unique_ptr<char[]> buffer(new char[kCopyBuffer]);
    std::uint64_t total = 0;
    for (;;) {
      std::size_t got = 0;
      if (!ReadFromFile(file, buffer.get(), kCopyBuffer, &got)) {
        record->error = LastSystemError();
        return SignedOutcome::kFileUnreadable;
      }
      if (got == 0) break;
      // Bytes beyond the size it had when opened were written meanwhile: nothing more is read
      // or copied than what the volume's room was checked for.
      total += got;
      if (total > size) return SignedOutcome::kFileChanged;
      digest.Add(buffer.get(), got);
      if (copy.valid() && !WriteToFile(copy, buffer.get(), got)) {
        record->error = LastSystemError();
        return SignedOutcome::kCopyFailed;
      }
    }
    if (total != size) return SignedOutcome::kFileChanged;
    return CheckDigest(key, signature, digest.Finish());
  }();
  return record->outcome;
}

NativeHandle CreateCopyFile(const std::wstring& folder, std::wstring* path,
                            SignedFileRecord* record) {
  PartialFileNumbers numbers(PartialFileNumbers::Direction::kDown);
  return numbers.Create(
      folder, kCopyNameAttempts,
      [record](const std::wstring& candidate) {
        NativeHandle file = CreateNewFileForCopy(candidate.c_str());
        if (!file.valid()) record->error = LastSystemError();
        return file;
      },
      path);
}

VerifiedCopy::~VerifiedCopy() {
  if (temporary_ && copy_.valid()) {
    (void)RemoveOpenedFile(copy_, path_);  // one left behind is removed by the next run
  }
}

namespace {

// True when `copy` holds exactly `size` bytes: nothing was added behind the checked ones.
bool HoldsExactly(const NativeHandle& copy, std::uint64_t size) {
  std::uint64_t actual = 0;
  return SizeOfFile(copy, &actual) && actual == size;
}

}  // namespace

VerifiedCopy VerifiedCopy::Make(const std::wstring& source, const std::wstring& folder,
                                const SigningKey& key, SignedFileRecord* record) {
  VerifiedCopy made;
  record->file = source;
  record->signatureFile = source + kSignatureSuffix;
  if (!key.usable) {
    record->error = key.error;
    record->outcome = SignedOutcome::kKeyUnusable;
    return made;
  }
  const SignedOutcome opened = OpenHandedIn(source, false, &made.source_);
  std::uint64_t size = 0;
  if (opened != SignedOutcome::kVerified) {
    record->error = made.source_.error;
    record->outcome = opened;
    return made;
  }
  if (!SizeOfFile(made.source_.file, &size)) {
    record->error = LastSystemError();
    record->outcome = SignedOutcome::kFileUnreadable;
    return made;
  }
  if (CheckRoomFor(size, folder, &record->error) != SignedOutcome::kVerified) {
    record->outcome = SignedOutcome::kNoRoom;
    return made;
  }
  NativeHandle copy = CreateCopyFile(folder, &made.path_, record);
  if (!copy.valid()) {
    record->outcome = SignedOutcome::kCopyFailed;
    return made;
  }
  made.temporary_ = true;
  if (CheckSignedFile(made.source_.file, size, key, copy, record) != SignedOutcome::kVerified ||
      !HoldsExactly(copy, size)) {
    if (record->outcome == SignedOutcome::kVerified) record->outcome = SignedOutcome::kCopyFailed;
    (void)RemoveOpenedFile(copy, made.path_);  // one left behind is removed by the next run
    made.temporary_ = false;
    return made;
  }
  std::int64_t start = 0;
  if (!SeekFile(copy, 0, SeekOrigin::kBegin, &start)) {
    record->error = LastSystemError();
    record->outcome = SignedOutcome::kCopyFailed;
    (void)RemoveOpenedFile(copy, made.path_);  // as above
    made.temporary_ = false;
    return made;
  }
  made.copy_ = std::move(copy);
  return made;
}

bool VerifiedCopy::MoveTo(const std::wstring& destination) {
  if (!TakePermissionsOf(destination.c_str(), copy_) ||
      !RenameOpenedFile(copy_, path_, destination)) {
    return false;
  }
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
  temporary_ = false;
  const bool removed = RemoveOpenedFile(copy_, path_);
  copy_.reset();
  return removed;
}

bool VerifiedCopy::RemoveSource() {
  const bool removed = source_.folder.RemoveOpened(source_.name, source_.file);
  source_ = HeldFile();
  return removed;
}

}  // namespace updater
