// Signed updates: with a public key installed beside the updater, a file is applied only when
// its signature by that key holds, and only as the bytes that were checked. The file is read
// once, through one handle; what the run uses is its own copy, made while checking.
#ifndef CORE_SIGNING_SIGNED_FILE_H_
#define CORE_SIGNING_SIGNED_FILE_H_

#include <cstdint>
#include <string>
#include <utility>

#include "core/os/files.h"
#include "core/os/system_error.h"
#include "core/signing/minisign.h"
#include "core/support/held_folder.h"

namespace updater {

// The name of the key file in the updater's folder whose presence turns signed mode on.
extern const wchar_t kKeyFileName[];

// What a signature file is called: the signed file's path with this appended.
extern const wchar_t kSignatureSuffix[];

// What a copy must leave free on its volume: a volume filled to the last block breaks more
// than the update.
extern const std::uint64_t kFreeSpaceReserve;

// The installed key.
struct SigningKey {
  bool present = false;  // something lies at the key's path: signed mode
  bool usable = false;   // ... and it is a minisign public key
  std::wstring path;
  PublicKey key;
  SystemError error;  // why it could not be read, when the system said
};

// Reads the key at `path`; not present when nothing lies there.
SigningKey LoadSigningKey(const std::wstring& path);

enum class SignedOutcome {
  kVerified,
  kKeyUnusable,          // the installed key cannot be read or is no minisign public key
  kFileUnreadable,       // the file itself cannot be opened or read
  kFileUnsafePath,       // the file, or a folder on the way, is reached through a link of another
  kFileNotRegular,       // the file is a pipe, a device, a socket or a folder
  kSignatureMissing,     // nothing at <file>.minisig
  kSignatureUnusable,    // the signature file cannot be read or is malformed
  kSignatureUnsafePath,  // as kFileUnsafePath, for the signature file
  kSignatureNotRegular,  // as kFileNotRegular, for the signature file
  kWholeFileForm,        // signed over the whole file (minisign -l): not accepted
  kOtherKey,             // signed by another key
  kBadSignature,         // the bytes are not the ones signed
  kBadTrustedComment,    // the trusted comment, or its signature, was changed
  kCopyFailed,           // the updater's copy could not be written
  kOutsideFolder,        // the move's destination lies outside the updater's folder
  kNoRoom,               // a copy would leave less than kFreeSpaceReserve free on its volume
  kFileChanged,          // the file grew or shrank while it was read
  kInstalledFile,        // the move's destination is a file of the installed release
};

// One signed file's check, for the reports.
struct SignedFileRecord {
  std::wstring file;
  std::wstring signatureFile;
  SignedOutcome outcome = SignedOutcome::kFileUnreadable;
  bool signatureRead = false;  // the fields below come from the signature
  std::wstring signedBy;       // the id of the key that made the signature
  std::wstring trustedComment;
  SystemError error;  // the system's account, where a call failed
};

// Opens what the user hands in (a download, its signature): one name at a time, following only
// links of root or of the running user, regular files only, never blocking. The outcome when it
// cannot be opened so, kVerified when it can; `forSignature` picks the signature's outcomes.
SignedOutcome OpenHandedIn(const std::wstring& path, bool forSignature, HeldFile* held);

// kNoRoom when a copy of `size` bytes would leave less than kFreeSpaceReserve free in `folder`
// (or its free space cannot be read), kVerified otherwise.
SignedOutcome CheckRoomFor(std::uint64_t size, const std::wstring& folder, SystemError* error);

// Reads the signature file `record->signatureFile` of a file to be checked by `key` (usable),
// noting what it says in `record`: kVerified, with it in `*signature`, when it is one by that
// key; else why not. Nothing of the signed file itself is read.
SignedOutcome ReadSignatureFor(const SigningKey& key, SignedFileRecord* record,
                               Signature* signature);

// Whether `signature` (read by ReadSignatureFor) holds for a file whose digest is `digest`.
SignedOutcome CheckDigest(const SigningKey& key, const Signature& signature,
                          const FileDigestBytes& digest);

// A new file of the updater's own in `folder` for a copy, open for reading and writing, its path
// in `*path`; invalid, with the system's account in `record->error`, when none can be made.
NativeHandle CreateCopyFile(const std::wstring& folder, std::wstring* path,
                            SignedFileRecord* record);

// Reads `file` (opened already, at its start, `size` bytes long when opened) to its end, with
// every byte also written to `copy` when it is valid, and checks its signature
// `record->signatureFile` by `key`. A file that does not end after `size` bytes is kFileChanged.
SignedOutcome CheckSignedFile(const NativeHandle& file, std::uint64_t size, const SigningKey& key,
                              const NativeHandle& copy, SignedFileRecord* record);

// A downloaded file, checked, and the updater's own copy of it in the updater's folder: a new
// file there, held open, holding exactly the bytes whose signature held. Dropping it removes
// the copy unless it was moved into place.
class VerifiedCopy {
 public:
  friend class CheckingCopy;

  VerifiedCopy() = default;
  ~VerifiedCopy();
  VerifiedCopy(const VerifiedCopy&) = delete;
  VerifiedCopy& operator=(const VerifiedCopy&) = delete;
  VerifiedCopy(VerifiedCopy&& other) noexcept = default;
  VerifiedCopy& operator=(VerifiedCopy&& other) noexcept = default;

  // Opens `source` once, as OpenHandedIn does, copies it into a new file in `folder` while
  // checking its signature by `key`; valid() only when the signature holds for exactly the
  // copied bytes and the copy holds those bytes alone.
  static VerifiedCopy Make(const std::wstring& source, const std::wstring& folder,
                           const SigningKey& key, SignedFileRecord* record);

  bool valid() const { return copy_.valid(); }
  // The copy, open for reading; its position is wherever the last reader left it.
  const NativeHandle& file() const { return copy_; }
  const std::wstring& path() const { return path_; }

  // Renames the copy to `destination`, replacing a file there, whose permission bits it takes.
  bool MoveTo(const std::wstring& destination);
  // Closes the copy where it is now. While it is open, Windows lets nobody else open it unless
  // they share deletion, which neither programs nor their starts do.
  void Close();
  // Removes the copy, wherever it is now, and closes it.
  bool Remove();
  // Removes the downloaded file that was copied, as it was opened, and closes it.
  bool RemoveSource();

 private:
  // A copy at its temporary `path`, checked already.
  VerifiedCopy(HeldFile source, NativeHandle copy, std::wstring path)
      : source_(std::move(source)),
        copy_(std::move(copy)),
        path_(std::move(path)),
        temporary_(true) {}

  HeldFile source_;
  NativeHandle copy_;
  std::wstring path_;
  bool temporary_ = false;  // still at its temporary name
};

}  // namespace updater

#endif  // CORE_SIGNING_SIGNED_FILE_H_
