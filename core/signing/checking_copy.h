// A signed download copied and checked on a thread of its own while the run reads the copy: a
// read waits until the copy holds the bytes it asks for, and the digest covers exactly the
// copy's bytes, in order. Nothing may take effect until Verdict() says the signature holds.
#ifndef CORE_SIGNING_CHECKING_COPY_H_
#define CORE_SIGNING_CHECKING_COPY_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/archive/arriving_archive.h"
#include "core/os/files.h"
#include "core/os/thread.h"
#include "core/signing/copy_progress.h"
#include "core/signing/minisign.h"
#include "core/signing/signed_file.h"
#include "core/support/held_folder.h"

namespace updater {

class CheckingCopy final : public ArrivingBytes {
 public:
  CheckingCopy() = default;
  // Stops the copy and waits for its thread; removes a copy that was not taken.
  ~CheckingCopy() override;
  CheckingCopy(const CheckingCopy&) = delete;
  CheckingCopy& operator=(const CheckingCopy&) = delete;

  // Opens `source` once, as VerifiedCopy::Make does, reads its signature by `key`, and starts
  // copying it into a new file in `folder`. False, with the reason in `*record` (which must
  // outlive this copy), when it is refused before any byte is copied.
  bool Start(const std::wstring& source, const std::wstring& folder, const SigningKey& key,
             SignedFileRecord* record);

  // The copy's handle, which names it for ArrivingArchive; it is read through ReadAt alone.
  const NativeHandle& file() const { return copy_; }
  std::uint64_t Size() const override { return size_; }
  // Reads the copy at `offset` once it holds the byte there; false once the copy failed or its
  // signature did not hold.
  bool ReadAt(std::uint64_t offset, char* into, std::size_t size, std::size_t* got) override;

  // Waits for the whole copy and its check, and notes the outcome in the record: true when the
  // signature holds for exactly the copied bytes. After a false one every read fails.
  bool Verdict();
  // True once Verdict would answer without waiting.
  bool Answered() const { return answered_.load(); }

  // After a Verdict that held: the copy, which then holds exactly the checked bytes.
  VerifiedCopy TakeVerified();

 private:
  // The thread: copies, hashes, checks; its outcome is left in outcome_ and error_.
  void Run();
  SignedOutcome Copy();
  // Reads exactly `size` bytes of the source at `offset`.
  SignedOutcome ReadSource(std::uint64_t offset, char* into, std::size_t size);
  bool WriteCopy(std::uint64_t offset, const char* from, std::size_t size);
  bool ReadCopy(std::uint64_t offset, char* into, std::size_t size, std::size_t* got);

  SignedFileRecord* record_ = nullptr;
  const SigningKey* key_ = nullptr;
  Signature signature_;
  HeldFile source_;
  NativeHandle copy_;
  std::wstring path_;
  std::uint64_t size_ = 0;
  std::unique_ptr<CopyProgress> progress_;
  // The copy's handle is shared by the thread's writes and the readers: a seek and its read or
  // write go together.
  std::mutex io_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> answered_{false};  // the thread has left its outcome
  SignedOutcome outcome_ = SignedOutcome::kCopyFailed;
  SystemError error_;
  bool judged_ = false;
  bool holds_ = false;
  Thread thread_;
};

}  // namespace updater

#endif  // CORE_SIGNING_CHECKING_COPY_H_
